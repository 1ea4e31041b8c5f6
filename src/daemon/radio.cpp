/*
 * Carries one frame out or one message in through the port. The key width travels in the global
 * irSettings, not as an argument: SendFrame and HearMessage each set it just before the call that
 * depends on it, so a width left by earlier work does no harm.
 */
#include "daemon/radio.h"

#include <algorithm>
#include <cstring>

#include "common/ir_settings.h"
#include "common/pulse_table.h"
#include "common/tick_count.h"
#include "platform/platform.h"
#include "pulse/capture.h"
#include "sony/key_sending.h"
#include "sony/sony_decoder.h"

namespace {

int64_t TicksToMicroseconds(int64_t ticks) {
    return ticks * 1000000 / TicksPerSecond;
}

int64_t MachineMicroseconds() {
    return static_cast<int64_t>(MachineTime() / QuantaPerMicrosecond);
}

}  // namespace

bool OpenRadio(int comPort, int level, int receiverLevel) {
    return OpenPortForKeys(comPort, level, receiverLevel, KeyCodeDefaultBitCount);
}

void SendFrame(const RadioSend& send) {
    KeyCodeEntry entry{};
    entry.bits = send.bits;
    // A longer key name is cut to leave room for a closing zero, which entry{} has already put
    // there.
    size_t length = std::min(send.key.size(), sizeof entry.name - 1);
    std::memcpy(entry.name, send.key.data(), length);
    entry.nameLength = static_cast<int>(length);
    irSettings.bitCount = static_cast<int16_t>(send.bitCount);
    SendKeyPress(entry, 1);
}

bool HearMessage(const std::vector<int>& widths, HeardMessage& message) {
    PulseTable table{};
    TickCount pause =
        CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, true);
    if (pause <= 0) {
        return false;
    }
    // The capture ended at the first sample past the message's closing silence.
    int64_t end = MachineMicroseconds() - TicksToMicroseconds(SonyMaxPulse);
    int64_t lightTicks = 0;
    // Durations start at position 1 and end at the first zero, or at PulseTableLength when the
    // table is full.
    for (int position = 1; position <= PulseTableLength && table.duration[position] != 0;
         ++position) {
        lightTicks += table.duration[position];
    }
    // The one capture is decoded at each width in turn and the first that fits wins, so the order
    // of widths matters.
    for (int width : widths) {
        irSettings.bitCount = static_cast<int16_t>(width);
        double deviation = 0;
        if (DecodeSonyMessage(table, message.bits, deviation)) {
            message.bitCount = width;
            message.startMicroseconds = end - TicksToMicroseconds(lightTicks);
            message.endMicroseconds = end;
            return true;
        }
    }
    return false;
}

#include "sony/key_sending.h"

#include <cstdio>

#include "common/ir_settings.h"
#include "common/pulse_table.h"
#include "common/tick_count.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/program.h"
#include "pulse/transmit.h"
#include "sony/sony_encoder.h"
#include "sony/sony_scancode.h"

namespace {

// What went out, for a user who wants to see it beside the console: the key's name, its bits
// and the scancode by which Linux tools (ir-ctl, ir-keytable) know the message.
void ReportTransmission(const KeyCodeEntry& entry) {
    char bits[MaxBitCount + 1];
    for (int position = 1; position <= irSettings.bitCount; ++position) {
        bits[position - 1] = entry.bits.bit[position] != 0 ? '1' : '0';
    }
    bits[irSettings.bitCount] = '\0';
    char text[KeyNameCapacity + MaxBitCount + 48];
    std::snprintf(text, sizeof text, "sent '%.*s': %s sony%d:0x%x", entry.nameLength, entry.name,
                  bits, irSettings.bitCount,
                  static_cast<unsigned>(SonyScancode(entry.bits, irSettings.bitCount)));
    ReportActivity(text);
}

}  // namespace

// Encoded once and the same table sent each time, so that the frames follow each other at the
// frame period with no arithmetic between them.
void SendKeyPress(const KeyCodeEntry& entry, int16_t frameCount,
                  void (*afterFrame)(const KeyCodeEntry& entry)) {
    PulseTable pulses{};
    TickCount finalPause = 0;
    EncodeSonyMessage(entry.bits, pulses, finalPause);
    for (int frame = 0; frame < frameCount; ++frame) {
        TransmitPulseTrain(pulses, finalPause);
        ReportTransmission(entry);
        if (afterFrame != nullptr) {
            afterFrame(entry);
        }
    }
}

bool OpenPortForKeys(int comPort, int level, int receiverLevel, int bitCount) {
    ResetIrSettings();
    irSettings.comPort = static_cast<int16_t>(comPort);
    irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);
    irSettings.receiverMask = static_cast<uint8_t>(1 - receiverLevel);
    irSettings.bitCount = static_cast<int16_t>(bitCount);
    StartTickClock();
    if (!OpenIrPort(irSettings.comPort)) {
        // The platform has said why.
        char text[16];
        std::snprintf(text, sizeof text, "com%d error", comPort);
        ReportProblem(text);
        return false;
    }
    return true;
}

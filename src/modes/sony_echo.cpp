#include "modes/sony_echo.h"

#include "common/bit_pattern.h"
#include "common/ir_settings.h"
#include "common/menu_key.h"
#include "common/number_output.h"
#include "common/pulse_table.h"
#include "common/tick_count.h"
#include "modes/sony_display.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "pulse/capture.h"
#include "pulse/transmit.h"
#include "sony/sony_decoder.h"
#include "sony/sony_encoder.h"

namespace {

constexpr char QuitKey = 'q';
constexpr char NoKey = 0;
constexpr char SpaceKey = ' ';
constexpr int SpaceKeyTransmissions = 3;

const char* const LegendLines[] = {
    "format: message_bits (rel. timing deviation)",
    "        (d.ddd)=wrong timing   e=error   .=timeout",
    "transmit last message: <spc>=3*tx 1=1*tx .. 9=9*tx",
    "q=quit",
};

// Everything the mode works on while it runs.
struct Echo {
    PulseTable table;
    BitPattern decoded;
    BitPattern last;
    double deviation;
};

// A new code starts a line of its own with its bits; every good message adds its deviation.
void ShowMessage(Echo& echo) {
    int bitCount = irSettings.bitCount;
    if (!DecodeSonyMessage(echo.table, echo.decoded, echo.deviation)) {
        WriteText("(d.ddd)");
        return;
    }
    bool differs = false;
    for (int index = 1; index <= bitCount; ++index) {
        differs = differs || echo.decoded.bit[index] != echo.last.bit[index];
    }
    if (differs) {
        WriteLineEnd();
        for (int index = 1; index <= bitCount; ++index) {
            WriteChar(static_cast<char>('0' + echo.decoded.bit[index]));
            echo.last.bit[index] = echo.decoded.bit[index];
        }
    }
    WriteDeviation(echo.deviation);
}

// The waiting key, or none. A cursor or function key is two characters and is taken whole, so
// that its second half does not end the next capture as a key of its own.
char TakeWaitingKey() {
    if (!KeyAvailable()) {
        return NoKey;
    }
    return ReadWholeKey();
}

int TransmissionsFor(char key) {
    if (key == SpaceKey) {
        return SpaceKeyTransmissions;
    }
    if (key >= '1' && key <= '9') {
        return key - '0';
    }
    return 0;
}

}  // namespace

void EchoSonyMessages() {
    for (const char* line : LegendLines) {
        WriteText(line);
        WriteLineEnd();
    }
    // The last pattern starts as all zeros: a first message of zeros shows only its deviation.
    Echo echo{};
    char key = NoKey;
    do {
        TickCount result =
            CapturePulseTrain(echo.table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, true);
        if (result < 0) {
            WriteChar('e');
        } else if (result == 0) {
            WriteChar('.');
        } else {
            ShowMessage(echo);
        }
        FlushConsole();

        key = TakeWaitingKey();
        int transmissions = TransmissionsFor(key);
        if (transmissions > 0) {
            // Encoded once, so that the sendings follow each other with only the frame pause.
            TickCount finalPause = 0;
            EncodeSonyMessage(echo.last, echo.table, finalPause);
            for (int sending = 0; sending < transmissions; ++sending) {
                TransmitPulseTrain(echo.table, finalPause);
                WriteChar('T');
                FlushConsole();
            }
        }
    } while (key != QuitKey);
    WriteLineEnd();
}

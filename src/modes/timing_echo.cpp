#include "modes/timing_echo.h"

#include "common/dialogue.h"
#include "common/number_output.h"
#include "common/pulse_table.h"
#include "common/text_line.h"
#include "common/tick_count.h"
#include "modes/raw_timing.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "pulse/capture.h"
#include "pulse/transmit.h"

namespace {

constexpr int EchoSlotCount = 5;
constexpr double MillisecondsPerSecond = 1000.0;
constexpr int EntryColumns = 7;
constexpr int EntryDecimals = 2;
constexpr int PauseColumns = 9;
constexpr int PauseDecimals = 6;

struct EchoSlot {
    PulseTable table;
    TickCount result;
};

void WriteLine(const char* text) {
    WriteText(text);
    WriteLineEnd();
}

void DiscardAnswerLine() {
    TextLine answer;
    ReadAnswerLine(answer);
}

void WriteCapture(const EchoSlot& slot) {
    int position = 1;
    for (; position <= PulseTableLength && slot.table.duration[position] != 0; ++position) {
        WriteChar(DirectionCharacters[position % 2]);
        WriteReal(slot.table.duration[position] * MillisecondsPerSecond / TicksPerSecond,
                  EntryColumns, EntryDecimals);
    }
    WriteLineEnd();
    WriteInteger(position / 2);
    WriteText(" bits   ");
    WriteReal(ShownPauseSeconds(slot.result), PauseColumns, PauseDecimals);
    WriteLine(" s pause");
}

}  // namespace

void EchoTimingTest() {
    EchoSlot slots[EchoSlotCount + 1];
    WriteLine("press any key to transmit last 5 messages");
    FlushConsole();
    // The key that ends a loop is left waiting: it answers the question that follows.
    do {
        for (int slot = 1; slot <= EchoSlotCount; ++slot) {
            EchoSlot& current = slots[slot];
            current.result = CapturePulseTrain(current.table, RawMinPulse, RawMaxPulse,
                                               CaptureStartTimeout, true);
            if (current.result < 0) {
                WriteLine("error");
            } else if (current.result == 0) {
                WriteLine("timeout");
            } else {
                WriteCapture(current);
            }
            FlushConsole();
        }
    } while (!KeyAvailable());

    WriteLine("press <ret> to start transmitting");
    DiscardAnswerLine();
    WriteLine("press any key to quit");
    FlushConsole();
    do {
        for (int slot = 1; slot <= EchoSlotCount; ++slot) {
            if (slots[slot].result > 0) {
                WriteInteger(slot);
                FlushConsole();
                TransmitPulseTrain(slots[slot].table, slots[slot].result);
            }
        }
    } while (!KeyAvailable());
    WriteLineEnd();
    WriteLine("press <ret>");
    DiscardAnswerLine();
}

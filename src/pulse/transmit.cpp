/*
 * Plays a table of alternating mark and space durations with interrupts disabled. Each edge waits
 * for a deadline that grows by the exact duration, so a late edge does not shift the ones after
 * it.
 */
#include "pulse/transmit.h"

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/io_ports.h"

namespace {

constexpr uint8_t FirstLedMode = 2;

}  // namespace

void TransmitPulseTrain(PulseTable table, TickCount finalPause) {
    DisableInterrupts();
    ResetTickCount();
    TickCount deadline = ReadTicks();
    bool led = irSettings.transmitterMode >= FirstLedMode;
    for (int position = 1; position <= PulseTableLength && table.duration[position] != 0;
         ++position) {
        uint16_t duration = table.duration[position];
        // The list starts at position 1, so odd positions are marks.
        bool mark = position % 2 == 1;
        SetTransmitter(mark ? 1 : 0);
        if (led && mark) {
            // As many carrier frames as fill the mark, to the nearest whole frame.
            int frames = (duration + TicksPerCarrierByte / 2) / TicksPerCarrierByte;
            // A mark of 715 ticks gives (715 + 46) / 93 = 8 frames.
            for (int frame = 0; frame < frames; ++frame) {
                SendCarrierByte();
            }
        }
        deadline += duration;
        WaitUntilTicks(deadline);
    }
    SetTransmitter(0);
    deadline += finalPause;
    WaitUntilTicks(deadline);
    EnableInterrupts();
}

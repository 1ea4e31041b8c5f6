#include "pulse/capture.h"

#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/io_ports.h"
#include "platform/keyboard.h"

namespace {

enum class CaptureState { SkipMark, WaitStart, RecordMark, RecordSpace };

constexpr TickCount CaptureFailed = -1;
constexpr TickCount NoMessage = 0;

// Stores a duration and the 0 right behind it, so that the table is a list at every moment.
void Store(PulseTable& table, int& position, TickCount duration) {
    table.duration[position] = static_cast<uint16_t>(duration);
    ++position;
    table.duration[position] = 0;
}

// The timed part of a capture, run with interrupts disabled; every way out is a return.
TickCount RecordMessage(PulseTable& table, uint16_t minPulse, uint16_t maxPulse,
                        TickCount startTimeout, bool abortOnKey) {
    table.duration[1] = 0;
    int position = 1;
    ResetTickCount();

    // A sample is a clock reading followed by a receiver reading; edges are dated by the clock
    // reading of the first sample that shows the new level.
    TickCount now = ReadTicks();
    uint8_t active = ReceiverActive();
    TickCount startDeadline = now + startTimeout;
    TickCount lastEdge = now;
    TickCount leadingPause = 0;
    CaptureState state = active != 0 ? CaptureState::SkipMark : CaptureState::WaitStart;

    for (;;) {
        switch (state) {
            case CaptureState::SkipMark:
                if (active == 0) {
                    lastEdge = now;
                    state = CaptureState::WaitStart;
                    continue;
                }
                now = ReadTicks();
                active = ReceiverActive();
                if (now > lastEdge + maxPulse) {
                    return CaptureFailed;  // active too long: no message, or the wrong level
                }
                continue;

            case CaptureState::WaitStart:
                if (active != 0) {
                    if (now - lastEdge > maxPulse) {
                        leadingPause = now - lastEdge;
                        state = CaptureState::RecordMark;
                    } else {
                        state = CaptureState::SkipMark;  // a message already under way
                    }
                    lastEdge = now;
                    continue;
                }
                now = ReadTicks();
                active = ReceiverActive();
                if (now > startDeadline) {
                    return NoMessage;
                }
                if (abortOnKey && KeyAvailable()) {
                    return CaptureFailed;
                }
                continue;

            case CaptureState::RecordMark:
                if (active == 0) {
                    TickCount duration = now - lastEdge;
                    if (duration < minPulse) {
                        return CaptureFailed;
                    }
                    Store(table, position, duration);
                    lastEdge = now;
                    state = CaptureState::RecordSpace;
                    continue;
                }
                now = ReadTicks();
                active = ReceiverActive();
                if (now > lastEdge + maxPulse) {
                    return CaptureFailed;
                }
                continue;

            case CaptureState::RecordSpace:
                if (active != 0 || now > lastEdge + maxPulse) {
                    TickCount duration = now - lastEdge;
                    if (duration < minPulse) {
                        return CaptureFailed;
                    }
                    if (now > lastEdge + maxPulse) {
                        return leadingPause;  // the closing silence is not stored
                    }
                    Store(table, position, duration);
                    if (position == PulseTableLength) {
                        return CaptureFailed;  // a 101st mark: the table is full
                    }
                    lastEdge = now;
                    state = CaptureState::RecordMark;
                    continue;
                }
                now = ReadTicks();
                active = ReceiverActive();
                if (now > startDeadline) {
                    return CaptureFailed;  // the message runs past the start deadline
                }
                continue;
        }
    }
}

}  // namespace

TickCount CapturePulseTrain(PulseTable& table, uint16_t minPulse, uint16_t maxPulse,
                            TickCount startTimeout, bool abortOnKey) {
    DisableInterrupts();
    TickCount result = RecordMessage(table, minPulse, maxPulse, startTimeout, abortOnKey);
    EnableInterrupts();
    return result;
}

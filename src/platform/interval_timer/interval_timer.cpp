// Channel 0 of an 8254 interval timer: the counter latch, the low/high byte flip-flops, and the
// counting modes the PC uses (2, the rate generator, and 3, the BIOS's square wave).

#include "platform/interval_timer/interval_timer.h"

#include <limits>

#include "platform/ground/virtual_clock.h"

namespace interval_timer_internal {
IntervalTimer timer;
}  // namespace interval_timer_internal

using interval_timer_internal::ByteOf;
using interval_timer_internal::CountAt;
using interval_timer_internal::FullCount;
using interval_timer_internal::timer;

namespace {

constexpr int DataPortChannel0 = 0;
constexpr int CommandPort = 3;

// Ticks after which the counter's values repeat.
uint32_t CycleTicks() {
    uint32_t period = timer.reload;
    if (timer.mode == 3) {
        return period % 2 == 0 ? period / 2 : period;
    }
    return timer.mode == 2 ? period : FullCount;
}

// How many whole times a length goes into a span, both not negative. In 64 bits while the span
// fits in them (43 hours), which is several times as fast as a 128-bit division.
VirtualTime WholeTimesIn(VirtualTime span, VirtualTime length) {
    if (span <= std::numeric_limits<int64_t>::max()) {
        return static_cast<uint64_t>(span) / static_cast<uint64_t>(length);
    }
    return span / length;
}

// No cycle known: the next reading finds its own.
void ForgetCycle() {
    timer.cycleStart = 0;
    timer.cycleLength = 0;
}

}  // namespace

uint16_t interval_timer_internal::CountInNewCycle(ClockMoment moment) {
    VirtualTime sinceLoad = TimeOfMoment(moment) - timer.loadTime;
    if (timer.waitingForCount || sinceLoad < 0) {
        ForgetCycle();
        return static_cast<uint16_t>(timer.reload);
    }
    VirtualTime cycleLength = static_cast<VirtualTime>(CycleTicks()) * QuantaPerTick;
    VirtualTime cycles = WholeTimesIn(sinceLoad, cycleLength);
    timer.cycleStart = MomentOfTime(timer.loadTime + cycles * cycleLength);
    timer.cycleLength = static_cast<ClockMoment>(cycleLength);
    return CountInCycle(
        static_cast<uint32_t>(WholeTimesIn(sinceLoad - cycles * cycleLength, QuantaPerTick)));
}

void ResetIntervalTimer() {
    timer = interval_timer_internal::IntervalTimer{3, 3,     FullCount, 0,     false, false,
                                                   0, false, 0,         false, 0,     0};
    FollowClockOrigin(ForgetCycle);
}

uint8_t IntervalTimerRead(int port, ClockMoment moment) {
    if (port != DataPortChannel0) {
        return 0xFF;
    }
    return ReadIntervalTimerData(moment);
}

uint8_t ReadIntervalTimerDataInAnyState(ClockMoment moment) {
    uint16_t value = timer.latched ? timer.latchValue : CountAt(AccessMoment(moment));
    bool high = timer.access == 2 || (timer.access == 3 && timer.readHighNext);
    if (timer.access == 3) {
        timer.readHighNext = !timer.readHighNext;
    }
    if (timer.latched && (timer.access != 3 || !timer.readHighNext)) {
        timer.latched = false;
    }
    return ByteOf(value, high);
}

void IntervalTimerWrite(int port, uint8_t value, ClockMoment moment) {
    moment = AccessMoment(moment);
    if (port == CommandPort) {
        if ((value >> 6) != 0) {
            return;  // channels 1 and 2 are not modelled
        }
        int access = (value >> 4) & 3;
        if (access == 0) {
            LatchIntervalTimer(moment);
            return;
        }
        timer.access = access;
        timer.mode = (value >> 1) & 7;
        if (timer.mode > 5) {
            timer.mode -= 4;  // modes 6 and 7 are 2 and 3
        }
        timer.waitingForCount = true;
        timer.writeHighNext = false;
        timer.readHighNext = false;
        timer.latched = false;
        ForgetCycle();
        return;
    }
    if (port != DataPortChannel0) {
        return;
    }
    if (timer.access == 3 && !timer.writeHighNext) {
        timer.lowByteWritten = value;
        timer.writeHighNext = true;
        return;
    }
    uint32_t count = 0;
    if (timer.access == 3) {
        count = static_cast<uint32_t>(value) << 8 | timer.lowByteWritten;
    } else if (timer.access == 2) {
        count = static_cast<uint32_t>(value) << 8;
    } else {
        count = value;
    }
    timer.writeHighNext = false;
    timer.reload = count == 0 ? FullCount : count;
    timer.loadTime = TimeOfMoment(moment);
    timer.waitingForCount = false;
    ForgetCycle();
}

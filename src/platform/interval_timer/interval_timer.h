#pragma once

// Channel 0 of the 8254 interval timer at ports 0x40 to 0x43, by port (0 to 3).

#include <cstdint>

#include "platform/ground/virtual_clock.h"
#include "platform/ground/virtual_time.h"

// As the BIOS leaves it: mode 3, low then high byte, a full count.
void ResetIntervalTimer();
uint8_t IntervalTimerRead(int port, ClockMoment moment);
void IntervalTimerWrite(int port, uint8_t value, ClockMoment moment);

namespace interval_timer_internal {
// Read and written only by the inline functions below and interval_timer.cpp: a polling loop
// latches the counter and reads its two bytes in every sample.
struct IntervalTimer {
    int mode;
    int access;  // 1 low byte, 2 high byte, 3 low then high
    uint32_t reload;
    VirtualTime loadTime;
    bool waitingForCount;
    bool writeHighNext;
    uint8_t lowByteWritten;
    bool latched;
    uint16_t latchValue;
    bool readHighNext;
    // The counter repeats its values every cycle; the cycle the last reading fell in, so that a
    // reading in it needs no division by the reload value. Forgotten when the clock's origin
    // moves.
    ClockMoment cycleStart;
    ClockMoment cycleLength;
};
extern IntervalTimer timer;

inline constexpr uint32_t FullCount = 65536;  // a reload value of 0

// The count at a moment of the cycle that began at cycleStart, ticks into it.
inline uint16_t CountInCycle(uint32_t ticks) {
    uint32_t period = timer.reload;
    if (timer.mode == 3) {
        // Square wave: the counter steps by two through each half period.
        uint32_t steps = 2 * ticks;
        return static_cast<uint16_t>(period - (steps >= period ? steps - period : steps));
    }
    // Mode 2 counts down through its period; the others wrap at 65,536, which the cast does.
    return static_cast<uint16_t>(period - ticks);
}

// Finds the cycle a moment falls in, or the count while none is known (waiting for a count, no
// cycle, as every change of mode or count leaves it); interval_timer.cpp.
uint16_t CountInNewCycle(ClockMoment moment);

[[gnu::always_inline]] inline uint16_t CountAt(ClockMoment moment) {
    ClockMoment intoCycle = moment - timer.cycleStart;
    if (intoCycle < 0 || intoCycle >= timer.cycleLength) [[unlikely]] {
        return CountInNewCycle(moment);
    }
    return CountInCycle(static_cast<uint32_t>(static_cast<uint64_t>(intoCycle) /
                                              static_cast<uint64_t>(QuantaPerTick)));
}

inline uint8_t ByteOf(uint16_t value, bool high) {
    return high ? value >> 8 : value & 0xFF;
}
}  // namespace interval_timer_internal

// The counter latch command (0x00 at port 3), at an access's moment.
[[gnu::always_inline]] inline void LatchIntervalTimer(ClockMoment moment) {
    interval_timer_internal::IntervalTimer& timer = interval_timer_internal::timer;
    if (!timer.latched) [[likely]] {
        timer.latched = true;
        timer.latchValue = interval_timer_internal::CountAt(AccessMoment(moment));
    }
}

// A read of the data port of channel 0 (port 0) in any state; interval_timer.cpp.
uint8_t ReadIntervalTimerDataInAnyState(ClockMoment moment);

// A read of the data port of channel 0 (port 0), at an access's moment. The two bytes of a
// latched count, low then high, are what a polling loop reads.
[[gnu::always_inline]] inline uint8_t ReadIntervalTimerData(ClockMoment moment) {
    interval_timer_internal::IntervalTimer& timer = interval_timer_internal::timer;
    if (!timer.latched || timer.access != 3) [[unlikely]] {
        return ReadIntervalTimerDataInAnyState(moment);
    }
    bool high = timer.readHighNext;
    timer.readHighNext = !high;
    timer.latched = !high;
    return interval_timer_internal::ByteOf(timer.latchValue, high);
}

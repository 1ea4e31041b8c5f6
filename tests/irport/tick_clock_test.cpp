// The tick clock on the fast virtual clock: the emulated timer is driven to exact counts, so the
// extension to 32 bits, the deadline wait and the timing check can be checked to the tick.

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "common/tick_count.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "support/sim_session.h"

namespace {

// Readings cost 3 accesses (latch, low byte, high byte); a timing pass adds the MSR read.
constexpr int AccessesPerReading = 3;
constexpr int AccessesPerPass = 4;

// Started with the timer in mode 2; loadTime is when its count was written, from which it counts.
struct Clock {
    VirtualTime loadTime;
};

Clock StartClock(VirtualTime accessCost) {
    PlatformOptions options = TestOptions();
    options.accessCost = accessCost;
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.transmitterMode = 2;
    EXPECT_TRUE(OpenIrPort(1));
    StartTickClock();
    // The last of the three writes loaded the count.
    return {MachineTime() - accessCost};
}

// The timer counts down from 65,536 one per tick; the inverted count is ticks - 1 (mod 65,536).
// So the next reading gives `inverted` when it is latched `inverted + 1` ticks after the load
// (plus whole periods); this moves time to the start of that tick, the first one at or after now.
void GoToInverted(const Clock& clock, uint16_t inverted) {
    VirtualTime tick = clock.loadTime + Ticks(int64_t{inverted} + 1);
    while (tick < MachineTime()) {
        tick += Ticks(65536);
    }
    AdvanceMachineTime(tick - MachineTime());
}

TEST(ReadTicks, InvertedCountsExtendAcrossTheWrap) {
    Clock clock = StartClock(1);
    ResetTickCount();
    const struct {
        uint16_t inverted;
        TickCount expected;
    } readings[] = {{100, 100}, {5000, 5000}, {65000, 65000}, {200, 65736}};
    for (const auto& reading : readings) {
        GoToInverted(clock, reading.inverted);
        EXPECT_EQ(ReadTicks(), reading.expected) << "inverted " << reading.inverted;
    }
    StopPlatform();
}

TEST(ReadTicks, EqualReadingsCountNoWrap) {
    Clock clock = StartClock(1);
    ResetTickCount();
    GoToInverted(clock, 700);
    EXPECT_EQ(ReadTicks(), 700);
    EXPECT_EQ(ReadTicks(), 700);  // a few quanta later, still in the same tick
    StopPlatform();
}

TEST(ReadTicks, FirstReadingAfterAResetIsNeverAWrap) {
    Clock clock = StartClock(1);
    ResetTickCount();
    GoToInverted(clock, 65000);
    EXPECT_EQ(ReadTicks(), 65000);
    ResetTickCount();
    GoToInverted(clock, 100);
    EXPECT_EQ(ReadTicks(), 100);
    ResetTickCount();
    GoToInverted(clock, 0);
    EXPECT_EQ(ReadTicks(), 0);
    StopPlatform();
}

TEST(ReadTicks, StepsOneTickAtATimeOnceTheClockIsStarted) {
    // The platform starts the timer as a BIOS leaves it, in the square-wave mode that steps by
    // two; StartTickClock must have put it into mode 2.
    Clock clock = StartClock(1);
    ResetTickCount();
    GoToInverted(clock, 10);
    TickCount first = ReadTicks();
    AdvanceMachineTime(Ticks(1000));
    EXPECT_EQ(ReadTicks() - first, 1000);
    StopPlatform();
}

TEST(WaitUntilTicks, StopsAtTheFirstReadingPastTheDeadline) {
    // A reading every 3/8 tick: the eight readings from the start of a tick fall into ticks
    // 0, 0, 0, 1, 1, 1, 2, 2 after it.
    constexpr VirtualTime AccessCost = QuantaPerTick / 8;
    const struct {
        int deadlineOffset;  // from the reading taken at the start of a tick
        int readings;        // that the wait makes
    } cases[] = {{-1000, 1}, {-1, 1}, {0, 3}, {1, 6}};
    for (const auto& c : cases) {
        Clock clock = StartClock(AccessCost);
        ResetTickCount();
        GoToInverted(clock, 2000);
        TickCount now = ReadTicks();
        ASSERT_EQ(now, 2000);
        uint64_t accesses = PortAccessCount();
        WaitUntilTicks(now + c.deadlineOffset);
        EXPECT_EQ(PortAccessCount() - accesses, uint64_t{AccessesPerReading} * c.readings)
            << "deadline " << c.deadlineOffset;
        EXPECT_TRUE(InterruptsEnabled());
        StopPlatform();
    }
}

TEST(MeasureSystemTiming, LongestPassOfAKnownLength) {
    const int passTicks[] = {4, 119, 120};
    for (int ticks : passTicks) {
        // Four accesses make one pass of exactly this many ticks.
        StartClock(Ticks(ticks) / AccessesPerPass);
        uint64_t accesses = PortAccessCount();
        int disables = InterruptDisableCount();
        double seconds = MeasureSystemTiming();
        EXPECT_DOUBLE_EQ(seconds, ticks / 1193180.0) << ticks;
        // The loop ends at the first reading more than 596,590 ticks after the first one.
        uint64_t passes = 596590 / ticks + 1;
        EXPECT_EQ(PortAccessCount() - accesses, AccessesPerReading + AccessesPerPass * passes)
            << ticks;
        EXPECT_EQ(InterruptDisableCount(), disables + 1);
        EXPECT_EQ(InterruptEnableCount(), InterruptDisableCount());
        EXPECT_TRUE(InterruptsEnabled());
        StopPlatform();
    }
}

TEST(MeasureSystemTiming, LongestGapNotTheAverage) {
    // A pass of 4 us is 4.77 ticks: the gaps are 4 or 5 ticks, and the longest is 5.
    StartClock(1000 * QuantaPerNanosecond);
    EXPECT_DOUBLE_EQ(MeasureSystemTiming(), 5 / 1193180.0);
    StopPlatform();
}

}  // namespace

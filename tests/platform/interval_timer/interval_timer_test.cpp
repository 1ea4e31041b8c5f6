// Channel 0 of the emulated 8254 on the fast virtual clock, where every tick is exact.

#include <gtest/gtest.h>

#include "platform/io_ports.h"
#include "support/sim_session.h"

namespace {

constexpr uint16_t TimerData = 0x40;
constexpr uint16_t TimerCommand = 0x43;
constexpr uint8_t Mode2LowThenHigh = 0x34;
constexpr uint8_t LatchCommand = 0x00;

// The timer counts from the moment its count is written; loadTime is that moment.
struct ProgrammedTimer {
    VirtualTime loadTime;
};

ProgrammedTimer Program(uint8_t command, uint16_t reload) {
    WritePort(TimerCommand, command);
    WritePort(TimerData, static_cast<uint8_t>(reload & 0xFF));
    VirtualTime loadTime = MachineTime();
    WritePort(TimerData, static_cast<uint8_t>(reload >> 8));
    return {loadTime};
}

// Moves virtual time to the middle of the tick that is ticks after the load.
void GoToTick(const ProgrammedTimer& timer, int64_t ticks) {
    VirtualTime target = timer.loadTime + Ticks(ticks) + QuantaPerTick / 2;
    ASSERT_LE(MachineTime(), target);
    AdvanceMachineTime(target - MachineTime());
}

uint16_t ReadLatched() {
    WritePort(TimerCommand, LatchCommand);
    uint8_t low = ReadPort(TimerData);
    uint8_t high = ReadPort(TimerData);
    return static_cast<uint16_t>(high << 8 | low);
}

void StartWithAccessCost(VirtualTime accessCost) {
    PlatformOptions options = TestOptions();
    options.accessCost = accessCost;
    StartTestPlatform(options);
}

struct CountCase {
    uint8_t command;
    uint16_t reload;  // 0 stands for 65,536
    int64_t ticksAfterLoad;
    uint16_t expectedCount;
};

TEST(IntervalTimer, CountsDownOnePerTickAndReloads) {
    const CountCase cases[] = {
        // Mode 2: N, N - 1, ..., 1, then N again.
        {Mode2LowThenHigh, 1000, 0, 1000},
        {Mode2LowThenHigh, 1000, 1, 999},
        {Mode2LowThenHigh, 1000, 999, 1},
        {Mode2LowThenHigh, 1000, 1000, 1000},
        {Mode2LowThenHigh, 1000, 1500, 500},
        {Mode2LowThenHigh, 0, 0, 0},
        {Mode2LowThenHigh, 0, 1, 65535},
        {Mode2LowThenHigh, 0, 65535, 1},
        {Mode2LowThenHigh, 0, 65536, 0},
        {Mode2LowThenHigh, 0, 3 * 65536 + 0x1234, 65536 - 0x1234},
        // Mode 3, as the BIOS leaves it: two steps per tick through each half period.
        {0x36, 0, 1, 65534},
        {0x36, 0, 32768, 0},
    };
    for (const CountCase& c : cases) {
        StartWithAccessCost(1);
        ProgrammedTimer timer = Program(c.command, c.reload);
        GoToTick(timer, c.ticksAfterLoad);
        EXPECT_EQ(ReadLatched(), c.expectedCount)
            << "command " << int{c.command} << " reload " << c.reload << " after "
            << c.ticksAfterLoad << " ticks";
        StopPlatform();
    }
}

TEST(IntervalTimer, LatchHoldsTheCountWhileBothBytesAreRead) {
    // Each access takes 300 ticks, so the count moves on between the two byte reads.
    StartWithAccessCost(Ticks(300));
    ProgrammedTimer timer = Program(Mode2LowThenHigh, 0);
    GoToTick(timer, 65536 - 0x0205);  // count 0x0205 at the latch
    WritePort(TimerCommand, LatchCommand);
    WritePort(TimerCommand, LatchCommand);  // a second latch before the read keeps the first
    EXPECT_EQ(ReadPort(TimerData), 0x05);
    EXPECT_EQ(ReadPort(TimerData), 0x02);

    // Unlatched, the low byte comes from one moment and the high byte from a later one.
    timer = Program(Mode2LowThenHigh, 0);
    GoToTick(timer, 65536 - 0x0205);
    uint8_t low = ReadPort(TimerData);
    uint8_t high = ReadPort(TimerData);
    EXPECT_EQ(low, 0x05);
    EXPECT_EQ(high, 0x00);  // 300 ticks later the count is 0x00D9
    StopPlatform();
}

TEST(IntervalTimer, EveryLatchReadsBothBytesOfItsOwnMoment) {
    StartWithAccessCost(1);
    ProgrammedTimer timer = Program(Mode2LowThenHigh, 0);
    GoToTick(timer, 65536 - 0xABCD);
    EXPECT_EQ(ReadLatched(), 0xABCD);
    GoToTick(timer, 65536 - 0x1234);
    EXPECT_EQ(ReadLatched(), 0x1234);
    StopPlatform();
}

// The count a reading sees after this many ticks since the load: mode 2 counts down through its
// period, mode 3 by two through it, the other modes wrap at 65,536.
uint16_t CountAfter(int mode, uint32_t reload, int64_t ticks) {
    uint32_t period = reload == 0 ? 65536 : reload;
    if (mode == 3) {
        return static_cast<uint16_t>(period - static_cast<uint32_t>((2 * ticks) % period));
    }
    if (mode == 2) {
        return static_cast<uint16_t>(period - static_cast<uint32_t>(ticks % period));
    }
    return static_cast<uint16_t>(period - static_cast<uint32_t>(ticks % 65536));
}

TEST(IntervalTimer, ReadingsAcrossManyPeriodsOfOneCountFollowThePeriod) {
    const struct {
        uint8_t command;
        int mode;
        uint16_t reload;
    } cases[] = {
        {Mode2LowThenHigh, 2, 0},
        {Mode2LowThenHigh, 2, 1000},
        {Mode2LowThenHigh, 2, 7},
        {0x36, 3, 0},
        {0x36, 3, 1000},
        {0x36, 3, 999},
        {0x36, 3, 3},
        {0x30, 0, 1000},
        {0x30, 0, 0},
    };
    // Steps that land on the last tick of a period, the first of the next, in the middle, and
    // several periods on at once.
    const int64_t steps[] = {1, 2, 3, 5, 499, 500, 501, 997, 1000, 32767, 32768, 65535, 200001};
    for (const auto& c : cases) {
        StartWithAccessCost(1);
        ProgrammedTimer timer = Program(c.command, c.reload);
        int64_t ticks = 0;
        for (int round = 0; round < 3; ++round) {
            for (int64_t step : steps) {
                ticks += step;
                GoToTick(timer, ticks);
                ASSERT_EQ(ReadLatched(), CountAfter(c.mode, c.reload, ticks))
                    << "command " << int{c.command} << " reload " << c.reload << " after " << ticks
                    << " ticks";
            }
        }
        // A new count starts the period again from its own load.
        ProgrammedTimer again = Program(c.command, 10);
        GoToTick(again, 25);
        EXPECT_EQ(ReadLatched(), CountAfter(c.mode, 10, 25)) << "command " << int{c.command};
        StopPlatform();
    }
}

}  // namespace

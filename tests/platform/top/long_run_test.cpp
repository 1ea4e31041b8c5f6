// Runs longer than 64 bits of quanta last (43 hours): the clock is set just before that point
// instead of waited for, and the timer, the recording and the pacing carry on across it.

#include <pthread.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ground/virtual_clock.h"
#include "platform/io_ports.h"
#include "platform/keyboard.h"
#include "support/com1_registers.h"
#include "support/sim_session.h"

namespace {

using namespace com1;

constexpr uint16_t TimerCounter = 0x40;
constexpr uint16_t TimerCommand = 0x43;
constexpr uint8_t RateGeneratorLowHigh = 0x34;  // channel 0, low then high byte, mode 2
constexpr uint8_t LatchCounter = 0x00;
constexpr uint8_t DtrOnly = 0x01;
constexpr uint8_t DtrAndRts = 0x03;

// Where a signed 64-bit count of quanta ran out, on a whole microsecond.
constexpr VirtualTime FormerLimit =
    std::numeric_limits<int64_t>::max() / QuantaPerMicrosecond * QuantaPerMicrosecond;
constexpr int64_t TenYearsSeconds = 10LL * 365 * 24 * 3600;
constexpr int64_t LitMicroseconds = 20000;
constexpr int LongSceneItems = 1547;
constexpr uint8_t ClearToSend = 0x10;

uint16_t ReadCounter() {
    WritePort(TimerCommand, LatchCounter);
    uint8_t low = ReadPort(TimerCounter);
    uint8_t high = ReadPort(TimerCounter);
    return static_cast<uint16_t>(high << 8 | low);
}

struct RecordedLine {
    std::string kind;
    int64_t microseconds;
};

// The recording's lines; its durations here are beyond a 32-bit count of microseconds.
std::vector<RecordedLine> RecordedLines(const std::string& recording) {
    std::vector<RecordedLine> lines;
    std::istringstream text(recording);
    RecordedLine line;
    while (text >> line.kind >> line.microseconds) {
        lines.push_back(line);
    }
    return lines;
}

void Pass(ClockKind clock, VirtualTime duration) {
    if (clock == ClockKind::Host) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<int64_t>(duration / QuantaPerMicrosecond)));
    } else {
        AdvanceMachineTime(duration);
    }
}

TEST(LongRun, TimerAndRecordingCarryOnAcrossTheFormerLimit) {
    const struct {
        const char* name;
        ClockKind clock;
        VirtualTime start;
    } cases[] = {
        {"fast", ClockKind::Fast, FormerLimit - Microseconds(10000)},
        {"paced", ClockKind::Paced, FormerLimit - Microseconds(10000)},
        {"host", ClockKind::Host, FormerLimit - Microseconds(10000)},
        {"fast, ten years on", ClockKind::Fast, TenYearsSeconds * QuantaPerSecond},
        {"paced, ten years on", ClockKind::Paced, TenYearsSeconds * QuantaPerSecond},
    };
    for (const auto& c : cases) {
        PlatformOptions options = TestOptions();
        options.clock = c.clock;
        StartTestPlatform(options);
        SetMachineClock(c.start);
        WritePort(TimerCommand, RateGeneratorLowHigh);
        WritePort(TimerCounter, 0);
        WritePort(TimerCounter, 0);
        uint16_t before = ReadCounter();
        WritePort(ModemControl, DtrAndRts);
        Pass(c.clock, Microseconds(LitMicroseconds));
        WritePort(ModemControl, DtrOnly);
        uint16_t after = ReadCounter();
        VirtualTime end = MachineTime();
        StopPlatform();

        EXPECT_GT(end, c.start + Microseconds(LitMicroseconds)) << c.name;
        std::vector<RecordedLine> items = RecordedLines(CapturedRecording());
        ASSERT_EQ(items.size(), 2u) << c.name << "\n" << CapturedRecording();
        EXPECT_EQ(items[0].kind, "space") << c.name;
        EXPECT_EQ(items[1].kind, "pulse") << c.name;
        int64_t startMicroseconds = static_cast<int64_t>(c.start / QuantaPerMicrosecond);
        if (c.clock == ClockKind::Host) {
            EXPECT_GE(items[0].microseconds, startMicroseconds) << c.name;
            EXPECT_LT(items[0].microseconds, startMicroseconds + 1000000) << c.name;
            EXPECT_GE(items[1].microseconds, LitMicroseconds) << c.name;
            EXPECT_LT(items[1].microseconds, 1000000) << c.name;
            continue;
        }
        // Six accesses of a microsecond come before the light, one after its 20 ms.
        EXPECT_EQ(items[0].microseconds, startMicroseconds + 6) << c.name;
        EXPECT_EQ(items[1].microseconds, LitMicroseconds + 1) << c.name;
        // From the first latch to the second: the light and five accesses.
        VirtualTime between = Microseconds(LitMicroseconds + 5);
        int64_t ticks = static_cast<int64_t>(between / QuantaPerTick);
        int64_t counted = static_cast<uint16_t>(before - after);
        EXPECT_GE(counted, ticks) << c.name;
        EXPECT_LE(counted, ticks + 1) << c.name;
    }
}

// 1,547 items of 100 s: the scene runs past the former limit, its light and its keys in order.
std::string LongScene() {
    std::string scene = "key a\n";
    for (int line = 0; line < LongSceneItems; ++line) {
        scene += "+100000000\n";
    }
    return scene + "key b\n";
}

TEST(LongRun, SceneLongerThanTheFormerLimitKeepsItsOrder) {
    TempDir dir;
    PlatformOptions options = TestOptions();
    options.sceneFile = dir.Write("long.scene", LongScene());
    StartTestPlatform(options);
    VirtualTime sceneEnd = LongSceneItems * 100 * QuantaPerSecond;
    ASSERT_GT(sceneEnd, FormerLimit);
    EXPECT_EQ(ReadKey(), 'a');
    SetMachineClock(FormerLimit + QuantaPerSecond);
    EXPECT_NE(ReadPort(ModemStatus) & ClearToSend, 0) << "the light goes on past the limit";
    EXPECT_EQ(ReadKey(), 'b');
    EXPECT_GE(MachineTime(), sceneEnd);
    EXPECT_EQ(ReadPort(ModemStatus) & ClearToSend, 0) << "darkness after the scene";
    StopPlatform();
}

// The fast clock set ahead and then moved ten years on: its accesses never wait for the host (a
// wait would last until the test's time-out).
TEST(LongRun, FastClockSetAheadNeverWaitsForTheHost) {
    PlatformOptions options = TestOptions();
    options.clock = ClockKind::Fast;
    StartTestPlatform(options);
    VirtualTime start = FormerLimit - Microseconds(10000);
    SetMachineClock(start);
    AdvanceMachineTime(TenYearsSeconds * QuantaPerSecond);
    ReadCounter();
    // The latch and two reads of a microsecond each.
    EXPECT_EQ(MachineTime(), start + TenYearsSeconds * QuantaPerSecond + Microseconds(3));
    StopPlatform();
}

// The accesses count 64-bit moments from an origin that moves on every 21 hours of virtual time.
// Across a move, the light changes, the key comes and the counter counts on each at its own
// time, as they do anywhere else.
TEST(LongRun, LightKeysAndCounterCarryOnAcrossAMoveOfTheClocksOrigin) {
    const struct {
        const char* name;
        VirtualTime start;
    } cases[] = {{"the first move", 0},
                 {"past the former limit", FormerLimit + 7 * QuantaPerSecond}};
    for (const auto& c : cases) {
        VirtualTime start = c.start;
        PlatformOptions options = TestOptions();
        options.clock = ClockKind::Fast;
        StartTestPlatform(options);
        SetMachineClock(start);
        VirtualTime move = start + ClockOriginSpan;
        // Edges 1.5 ms and 0.5 ms before the move and 0.5 ms and 1.5 ms after it.
        AppendSceneLight(false, move - Microseconds(1500));
        AppendSceneLight(true, Microseconds(1000));
        AppendSceneLight(false, Microseconds(1000));
        AppendSceneLight(true, Microseconds(1000));
        const VirtualTime edges[] = {move - Microseconds(1500), move - Microseconds(500),
                                     move + Microseconds(500), move + Microseconds(1500)};
        VirtualTime keyTime = move + Microseconds(250);
        ScheduleSceneKeys(keyTime, "k");

        WritePort(TimerCommand, RateGeneratorLowHigh);
        WritePort(TimerCounter, 0);
        VirtualTime load = MachineTime();  // the moment of the write that completes the count
        WritePort(TimerCounter, 0);
        AdvanceMachineTime(move - Microseconds(2000) - MachineTime());

        std::vector<VirtualTime> changes;
        VirtualTime keySeen = -1;
        bool light = false;
        int wrongCounts = 0;
        while (MachineTime() < move + Microseconds(2000)) {
            VirtualTime latched = MachineTime();
            uint16_t count = ReadCounter();
            // Mode 2 with a full count runs down by one each tick from 65,536.
            auto expected = static_cast<uint16_t>(-((latched - load) / QuantaPerTick));
            wrongCounts += count != expected ? 1 : 0;
            VirtualTime read = MachineTime();
            bool lit = (ReadPort(ModemStatus) & ClearToSend) != 0;
            if (lit != light) {
                changes.push_back(read);
                light = lit;
            }
            if (keySeen < 0 && KeyAvailable()) {
                keySeen = MachineTime();
                EXPECT_EQ(ReadKey(), 'k');
            }
        }
        StopPlatform();

        EXPECT_EQ(wrongCounts, 0) << c.name;
        ASSERT_EQ(changes.size(), 4u) << c.name;
        for (int i = 0; i < 4; ++i) {
            // Seen by the first read at or after the edge, and samples are 4 µs apart.
            EXPECT_GE(changes[i], edges[i]) << c.name << ", edge " << i;
            EXPECT_LT(changes[i], edges[i] + Microseconds(4)) << c.name << ", edge " << i;
        }
        EXPECT_GE(keySeen, keyTime) << c.name;
        EXPECT_LT(keySeen, keyTime + Microseconds(5)) << c.name;
    }
}

// Virtual time far ahead of the host: the pacing waits, and a signal ends that wait.
TEST(LongRun, PacingWaitEndsOnASignal) {
    auto pacedAhead = [] {
        PlatformOptions options = TestOptions();
        options.clock = ClockKind::Paced;
        StartTestPlatform(options);
        AdvanceMachineTime(24LL * 3600 * QuantaPerSecond);
        pthread_t program = pthread_self();
        std::thread sender([program] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pthread_kill(program, SIGTERM);
        });
        sender.detach();
        WritePort(ModemControl, DtrOnly);
        std::_Exit(0);  // the wait was not ended
    };
    EXPECT_EXIT(pacedAhead(), testing::ExitedWithCode(128 + SIGTERM), "");
}

}  // namespace

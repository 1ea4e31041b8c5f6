// Capture on a simulated machine whose samples fall exactly one tick apart, so that every limit
// can be met to the tick: a scene names its durations in ticks and the clock delivers them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/keyboard.h"
#include "pulse/capture.h"
#include "support/sim_session.h"

namespace {

// A sample is four port accesses (counter latch, two counter bytes, modem status); at a quarter
// tick each, consecutive samples are one tick apart and edges are dated to the tick.
constexpr int AccessesPerSample = 4;

struct CaptureArguments {
    uint16_t minPulse;
    uint16_t maxPulse;
    TickCount startTimeout;
};

constexpr CaptureArguments SonyArguments = {SonyMinPulse, SonyMaxPulse, CaptureStartTimeout};
constexpr CaptureArguments RawArguments = {RawMinPulse, RawMaxPulse, CaptureStartTimeout};

// Enough silence before a message for it to count as one.
constexpr int LeadTicks = 4000;

void StartTickExactMachine(const std::string& keys = "") {
    PlatformOptions options = TestOptions(keys);
    options.accessCost = Ticks(1) / AccessesPerSample;
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.receiverMask = 0;  // active while light falls on the receiver
    ASSERT_TRUE(OpenIrPort(1));
    StartTickClock();
    // The scene from this moment on is what the capture sees from its first sample.
    AppendSceneLight(false, MachineTime());
}

// Alternating darkness and light in ticks, darkness first (0 for light at once); darkness for good
// after the last element.
void AppendScene(const std::vector<int>& ticks) {
    bool light = false;
    for (int duration : ticks) {
        if (duration > 0) {
            AppendSceneLight(light, Ticks(duration));
        }
        light = !light;
    }
    AppendSceneLight(false, Ticks(100000));
}

// A message of equal marks and equal spaces.
std::vector<int> EvenMessage(int lead, int marks, int mark, int space) {
    std::vector<int> scene = {lead};
    for (int index = 0; index < marks; ++index) {
        if (index > 0) {
            scene.push_back(space);
        }
        scene.push_back(mark);
    }
    return scene;
}

std::vector<uint16_t> Repeated(int count, uint16_t value) {
    return std::vector<uint16_t>(static_cast<size_t>(count), value);
}

struct CaptureCase {
    const char* name;
    std::vector<int> scene;
    CaptureArguments arguments;
    std::string keys;  // waiting before the call
    bool abortOnKey;
    TickCount result;
    std::vector<uint16_t> table;  // the entries before the terminating 0
};

TEST(Capture, LimitsHoldToTheTick) {
    const int max = SonyMaxPulse;
    const int min = SonyMinPulse;
    const CaptureCase cases[] = {
        {"mark of maxPulse stored", {LeadTicks, max}, SonyArguments, "", false, LeadTicks, {3580}},
        {"mark one tick over maxPulse", {LeadTicks, max + 1}, SonyArguments, "", false, -1, {}},
        {"space of maxPulse belongs to the message",
         {LeadTicks, 700, max, 1400},
         SonyArguments,
         "",
         false,
         LeadTicks,
         {700, 3580, 1400}},
        {"space one tick over maxPulse ends it unstored",
         {LeadTicks, 700, max + 1, 1400},
         SonyArguments,
         "",
         false,
         LeadTicks,
         {700}},
        {"mark of minPulse stored", {LeadTicks, min}, SonyArguments, "", false, LeadTicks, {358}},
        {"mark one tick under minPulse", {LeadTicks, min - 1}, SonyArguments, "", false, -1, {}},
        {"space of minPulse stored",
         {LeadTicks, 700, min, 1400},
         SonyArguments,
         "",
         false,
         LeadTicks,
         {700, 358, 1400}},
        {"space one tick under minPulse",
         {LeadTicks, 700, min - 1, 1400},
         SonyArguments,
         "",
         false,
         -1,
         {700}},
        {"100 marks fill 199 entries", EvenMessage(LeadTicks, 100, 600, 500), SonyArguments, "",
         false, LeadTicks,
         [] {
             std::vector<uint16_t> table;
             for (int index = 1; index <= 199; ++index) {
                 table.push_back(index % 2 == 1 ? 600 : 500);
             }
             return table;
         }()},
        {"a 101st mark fails with 200 entries", EvenMessage(LeadTicks, 101, 600, 600),
         SonyArguments, "", false, -1, Repeated(200, 600)},
        {"silence of exactly maxPulse before a mark is part of a message",
         {max, 700, 20000},
         {SonyMinPulse, SonyMaxPulse, 10000},
         "",
         false,
         0,
         {}},
        {"silence one tick over maxPulse starts a message",
         {max + 1, 700},
         SonyArguments,
         "",
         false,
         max + 1,
         {700}},
        {"a message under way at the first sample is skipped whole",
         {2000, 700, 600, 700, 5000, 900},
         SonyArguments,
         "",
         false,
         5000,
         {900}},
        {"active at entry: the pause counts from its end",
         {0, 1000, 5000, 800, 600, 1500},
         SonyArguments,
         "",
         false,
         5000,
         {800, 600, 1500}},
        {"active at entry for longer than maxPulse",
         {0, max + 1},
         SonyArguments,
         "",
         false,
         -1,
         {}},
        {"active at entry for exactly maxPulse, then a message",
         {0, max, 5000, 700},
         SonyArguments,
         "",
         false,
         5000,
         {700}},
        {"no activity at all", {}, SonyArguments, "", false, 0, {}},
        {"a key waiting ends the wait", {LeadTicks, 700}, SonyArguments, "k", true, -1, {}},
        {"keys are ignored without abortOnKey",
         {LeadTicks, 700},
         SonyArguments,
         "k",
         false,
         LeadTicks,
         {700}},
        // The closing silence is over (maxPulse + 1 ticks after the last mark) at the last sample
        // that the start deadline allows; a tick later it is not.
        {"closing silence over at the start deadline",
         {20000 - 700 - max - 1, 700},
         {SonyMinPulse, SonyMaxPulse, 20000},
         "",
         false,
         20000 - 700 - max - 1,
         {700}},
        {"closing silence one tick past the start deadline",
         {20000 - 700 - max, 700},
         {SonyMinPulse, SonyMaxPulse, 20000},
         "",
         false,
         -1,
         {700}},
        {"raw timings: a message 0.99 s after the call runs past the deadline",
         {1181248, 1000, 1000, 1000},
         RawArguments,
         "",
         false,
         -1,
         {1000, 1000, 1000}},
        {"raw timings: the shortest leading pause",
         {RawMaxPulse + 1, 1000, 1000, 1000},
         RawArguments,
         "",
         false,
         RawMaxPulse + 1,
         {1000, 1000, 1000}},
    };
    for (const CaptureCase& test : cases) {
        SCOPED_TRACE(test.name);
        StartTickExactMachine(test.keys);
        AppendScene(test.scene);
        int disables = InterruptDisableCount();
        int enables = InterruptEnableCount();
        PulseTable table;
        for (uint16_t& duration : table.duration) {
            duration = 0xBEEF;
        }
        TickCount result =
            CapturePulseTrain(table, test.arguments.minPulse, test.arguments.maxPulse,
                              test.arguments.startTimeout, test.abortOnKey);
        EXPECT_EQ(result, test.result);
        size_t stored = test.table.size();
        for (size_t index = 0; index < stored; ++index) {
            ASSERT_EQ(table.duration[index + 1], test.table[index]) << "position " << index + 1;
        }
        EXPECT_EQ(table.duration[stored + 1], 0) << "terminator at position " << stored + 1;
        for (size_t position = stored + 2; position <= PulseTableLength; ++position) {
            ASSERT_EQ(table.duration[position], 0xBEEF) << "position " << position;
        }
        EXPECT_EQ(InterruptDisableCount() - disables, 1);
        EXPECT_EQ(InterruptEnableCount() - enables, 1);
        EXPECT_TRUE(InterruptsEnabled());
        if (!test.keys.empty()) {
            // The key that ended the wait, or that was never looked at, is still there.
            ASSERT_TRUE(KeyAvailable());
            EXPECT_EQ(ReadKey(), test.keys[0]);
        }
        StopPlatform();
    }
}

// How long a call takes when no message ends it: the first sample, then one per tick up to the
// first sample past the limit.
TEST(Capture, CallsWithoutAMessageLastTheirLimit) {
    struct Case {
        const char* name;
        std::vector<int> scene;
        TickCount result;
        int64_t samples;
    };
    const Case cases[] = {
        {"silence until the start deadline", {}, 0, CaptureStartTimeout + 2},
        {"active at entry for too long", {0, 10000}, -1, SonyMaxPulse + 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        StartTickExactMachine();
        AppendScene(test.scene);
        PulseTable table{};
        VirtualTime start = MachineTime();
        EXPECT_EQ(CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, false),
                  test.result);
        EXPECT_EQ(MachineTime() - start, Ticks(test.samples));
        EXPECT_EQ(table.duration[1], 0);
        StopPlatform();
    }
}

// The keyboard is looked at only while the capture waits for a message to begin. (That wait
// also pays for the key test, so its samples are not a whole tick apart: no exact ticks here.)
TEST(Capture, AKeyTypedDuringAMessageDoesNotEndIt) {
    StartTickExactMachine();
    AppendScene({LeadTicks, 700, 600, 1400});
    ScheduleSceneKeys(MachineTime() + Ticks(LeadTicks + 1000), "x");
    PulseTable table{};
    EXPECT_GT(CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, true),
              SonyMaxPulse);
    EXPECT_NE(table.duration[3], 0);
    EXPECT_EQ(table.duration[4], 0);
    ASSERT_TRUE(KeyAvailable());
    EXPECT_EQ(ReadKey(), 'x');
    StopPlatform();
}

}  // namespace

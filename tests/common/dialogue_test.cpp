// Console answers: whole numbers read from a line, the rest of the line dropped; menu keys with
// typematic repeats dropped.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "common/dialogue.h"
#include "common/ir_settings.h"
#include "common/menu_key.h"
#include "support/sim_session.h"

namespace {

TEST(ReadWholeNumber, NumberAtTheStartOfTheLine) {
    const struct {
        const char* input;
        bool isNumber;
        int32_t value;
    } cases[] = {
        {"12\n", true, 12},
        {"  7  \n", true, 7},
        {"\t3\n", true, 3},
        {"-1\n", true, -1},
        {"+4\n", true, 4},
        {"12abc\n", true, 12},  // the rest of the line is dropped
        {"2 3\n", true, 2},
        {"\n\n  \n5\n", true, 5},  // blank lines are passed over
        {"x\n", false, 0},
        {"-\n", false, 0},
        {"- 1\n", false, 0},
        {"a12\n", false, 0},
        {"99999999999\n", true, INT32_MAX},  // clamped, so that a range check refuses it
        {"-99999999999\n", true, -INT32_MAX},
        {"2147483647\n", true, INT32_MAX},
    };
    for (const auto& c : cases) {
        StartTestPlatform(TestOptions(std::string(c.input) + "after\n"));
        int32_t value = -777;
        EXPECT_EQ(ReadWholeNumber(value), c.isNumber) << testing::PrintToString(c.input);
        EXPECT_EQ(value, c.isNumber ? c.value : -777) << testing::PrintToString(c.input);
        // The whole answer line is used up, and no more.
        TextLine next;
        ReadAnswerLine(next);
        EXPECT_EQ(std::string(next.text, static_cast<size_t>(next.length)), "after")
            << testing::PrintToString(c.input);
        StopPlatform();
    }
}

TEST(ReadFirstCharacter, FirstCharacterOrEnter) {
    StartTestPlatform(TestOptions("12\n\n0 quit\n"));
    EXPECT_EQ(ReadFirstCharacter(), '1');
    EXPECT_EQ(ReadFirstCharacter(), EnterKey);
    EXPECT_EQ(ReadFirstCharacter(), '0');
    StopPlatform();
}

TEST(ReadMenuKey, RepeatsOfTheLastKeyPiledUpAreDropped) {
    // Keys already waiting, then one key a second later so that the input is not yet over.
    const struct {
        char lastKey;
        const char* waiting;
        char taken;
        int left;  // keys still waiting afterwards
    } cases[] = {
        {'a', "aab", 'b', 0}, {'a', "aaa", 'a', 0},  // the final key is taken even when it repeats
        {'a', "ba", 'b', 1},  {'a', "a", 'a', 0},   {0, "aa", 'a', 1}, {'x', "xxyy", 'y', 1},
    };
    for (const auto& c : cases) {
        StartTestPlatform(TestOptions());
        ScheduleSceneKeys(0, c.waiting);
        ScheduleSceneKeys(Microseconds(1000000), "!");
        ResetIrSettings();
        irSettings.lastKey = c.lastKey;
        EXPECT_EQ(ReadMenuKey(), c.taken) << c.waiting;
        EXPECT_EQ(irSettings.lastKey, c.taken) << c.waiting;
        for (int index = 0; index < c.left; ++index) {
            EXPECT_NE(ReadMenuKey(), '!') << c.waiting;
        }
        EXPECT_EQ(ReadMenuKey(), '!') << c.waiting;
        StopPlatform();
    }
}

TEST(ReadMenuKey, WaitsForAKeyWhenNoneIsWaiting) {
    StartTestPlatform(TestOptions());
    ScheduleSceneKeys(Microseconds(5000), "q");
    ResetIrSettings();
    irSettings.lastKey = 'q';
    EXPECT_EQ(ReadMenuKey(), 'q');
    EXPECT_GE(MachineTime(), Microseconds(5000));
    StopPlatform();
}

}  // namespace

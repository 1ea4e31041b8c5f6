// The keyboard when its input is not a terminal: keys of the scene at their moment, LF and CR LF
// as Enter, and the orderly end once the input is used up.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "support/sim_session.h"

namespace {

// Carriage return, the one byte that the tests below expect for Enter whether the input held CR,
// LF or CR LF.
constexpr char Enter = 13;

TEST(Keyboard, SceneKeysArriveAtTheirMoment) {
    StartTestPlatform(TestOptions());
    ScheduleSceneKeys(Microseconds(500), "x");
    ScheduleSceneKeys(Microseconds(800), "y");
    EXPECT_FALSE(KeyAvailable());
    // Scene times count from the start of the virtual clock, while this call takes a duration.
    // Time already spent is therefore subtracted, so that the clock stands at 500 us and not a
    // little past it.
    AdvanceMachineTime(Microseconds(500) - MachineTime());
    EXPECT_TRUE(KeyAvailable());
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_FALSE(KeyAvailable());
    // A blocked wait moves virtual time on to the next key, and no further.
    EXPECT_EQ(ReadKey(), 'y');
    EXPECT_GE(MachineTime(), Microseconds(800));
    // The 10 us of slack leaves room for the cost of the calls themselves, yet still fails if the
    // wait overshoots the key's moment.
    EXPECT_LT(MachineTime(), Microseconds(810));
    StopPlatform();
}

TEST(Keyboard, StandardInputComesBeforeLaterSceneKeys) {
    // The text given to the options is the standard input. It can be read at once, so 'a' comes
    // out ahead of the key due at 100 us.
    StartTestPlatform(TestOptions("a"));
    ScheduleSceneKeys(Microseconds(100), "b");
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 'b');
    StopPlatform();
}

TEST(Keyboard, LineEndsOfInputThatIsNoTerminalAreEnter) {
    // Only a CR directly followed by LF counts as one key. "\r\n\r\n\n" is two pairs and a lone
    // LF, so three Enters; "\n\r" is in the wrong order for a pair, so two.
    const struct {
        const char* input;
        std::vector<char> keys;
    } cases[] = {
        {"a\nb", {'a', Enter, 'b'}}, {"a\r\nb", {'a', Enter, 'b'}},
        {"a\rb", {'a', Enter, 'b'}}, {"\r\n\r\n\n", {Enter, Enter, Enter}},
        {"\n\r", {Enter, Enter}},
    };
    for (const auto& c : cases) {
        StartTestPlatform(TestOptions(c.input));
        for (size_t index = 0; index < c.keys.size(); ++index) {
            ASSERT_TRUE(KeyAvailable()) << testing::PrintToString(c.input) << " key " << index;
            EXPECT_EQ(ReadKey(), c.keys[index])
                << testing::PrintToString(c.input) << " key " << index;
        }
        StopPlatform();
    }
}

// A scene's LF belongs to its CR only when it comes at the same moment; one that comes later is
// a key of its own.
TEST(Keyboard, SceneLineFeedAfterACarriageReturnIsEnterOnlyWhenItComesLater) {
    const struct {
        const char* what;
        std::vector<std::pair<int64_t, const char*>> typed;  // microseconds, keys
        // Each list ends in 'x' so that a surplus Enter would show up in its place.
        std::vector<char> keys;
    } cases[] = {
        {"CR LF in one item", {{100, "\r\n"}, {200, "x"}}, {Enter, 'x'}},
        {"CR and LF at one moment", {{100, "\r"}, {100, "\n"}, {200, "x"}}, {Enter, 'x'}},
        {"LF 0.3 s after the CR",
         {{100, "\r"}, {300100, "\n"}, {400000, "x"}},
         {Enter, Enter, 'x'}},
        {"LF a microsecond after the CR", {{100, "\r"}, {101, "\nx"}}, {Enter, Enter, 'x'}},
        {"LF after another key", {{100, "\ra\n"}, {200, "x"}}, {Enter, 'a', Enter, 'x'}},
    };
    for (const auto& c : cases) {
        StartTestPlatform(TestOptions());
        for (const auto& [microseconds, keys] : c.typed) {
            ScheduleSceneKeys(Microseconds(microseconds), keys);
        }
        // The keys still lie in the future here, so the reads themselves carry virtual time on
        // from one to the next.
        for (size_t index = 0; index < c.keys.size(); ++index) {
            EXPECT_EQ(ReadKey(), c.keys[index]) << c.what << " key " << index;
        }
        StopPlatform();
    }
}

TEST(Keyboard, LinesEndAtLfCrLfOrCrWithoutEcho) {
    // The CR after "three\r\n" ends a line with nothing in it, hence the empty string, and "four"
    // is ended by the end of the input.
    StartTestPlatform(TestOptions("one\r\ntwo\nthree\r\n\rfour"));
    const char* expected[] = {"one", "two", "three", "", "four"};
    for (const char* line : expected) {
        char buffer[256];
        // The limit of 255 leaves the last byte of the buffer for the terminating zero, which the
        // returned length does not count.
        int length = ReadConsoleLine(buffer, 255);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), line);
        EXPECT_EQ(buffer[length], '\0');
    }
    EXPECT_EQ(CapturedConsole(), "");
    StopPlatform();
}

TEST(Keyboard, LongLineIsCutAndItsRestDropped) {
    // Of the 300 characters 255 are kept. The other 45 must go with their line end, or the second
    // read would return them instead of "next".
    StartTestPlatform(TestOptions(std::string(300, 'x') + "\nnext\n"));
    char buffer[256];
    EXPECT_EQ(ReadConsoleLine(buffer, 255), 255);
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
    EXPECT_EQ(ReadConsoleLine(buffer, 255), 4);
    EXPECT_EQ(std::string(buffer), "next");
    StopPlatform();
}

TEST(KeyboardEndDeathTest, UsedUpInputReportsAKeyAndReadingItEndsTheProgram) {
    StartTestPlatform(TestOptions("k"));
    EXPECT_EQ(ReadKey(), 'k');
    EXPECT_TRUE(KeyAvailable());  // a loop that waits for a key cannot spin for ever
    // The exit happens in a child process, so this process keeps its platform and the next check
    // starts from the same used-up input.
    EXPECT_EXIT(ReadKey(), testing::ExitedWithCode(EndOfInputStatus), "");
    char buffer[256];
    EXPECT_EXIT(ReadConsoleLine(buffer, 255), testing::ExitedWithCode(EndOfInputStatus), "");
    StopPlatform();
}

TEST(KeyboardEnd, LastLineNeedsNoLineEnd) {
    StartTestPlatform(TestOptions("12"));
    char buffer[256];
    // Input that ends after at least one character completes the line; the program ends only when
    // a read finds nothing at all.
    EXPECT_EQ(ReadConsoleLine(buffer, 255), 2);
    EXPECT_EQ(std::string(buffer), "12");
    StopPlatform();
}

TEST(KeyboardEndDeathTest, SceneKeysStillToComeKeepTheProgramWaiting) {
    StartTestPlatform(TestOptions());
    ScheduleSceneKeys(Microseconds(300), "z");
    // With a scene key pending the input is not used up, so no key is reported yet. Once 'z' is
    // read nothing remains, and the answer turns to true.
    EXPECT_FALSE(KeyAvailable());
    EXPECT_EQ(ReadKey(), 'z');
    EXPECT_TRUE(KeyAvailable());
    EXPECT_EXIT(ReadKey(), testing::ExitedWithCode(EndOfInputStatus), "");
    StopPlatform();
}

TEST(Console, TextReachesTheConsoleInOrder) {
    StartTestPlatform(TestOptions());
    WriteText("ab");
    WriteChar('c');
    // The second argument is a length: only "de" is written.
    WriteText("dexx", 2);
    WriteLineEnd();
    EXPECT_EQ(CapturedConsole(), "abcde\n");
    StopPlatform();
}

}  // namespace

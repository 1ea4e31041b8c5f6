// The remote keypad: hotkeys, the key table, both echoes, the count question, and the Sony frames
// that reach the transmitter, read back from the simulated port's recording.

#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "modes/keypad.h"
#include "support/environment_setting.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

// Sony bits in air order: the command's 7 bits, then the device's, then the extension's, each
// least significant bit first.
std::string LowBitsFirst(int value, int count) {
    // Digit 0 of the result is bit 0 of value, so LowBitsFirst(21, 7) gives 1010100. Bits at
    // position count and above are dropped without notice, so a caller has to pass a value that
    // fits the width.
    std::string digits;
    for (int index = 0; index < count; ++index) {
        digits += ((value >> index) & 1) != 0 ? '1' : '0';
    }
    return digits;
}

// A command of 0 to 127 and a device of 0 to 31 fit. Sony12(1, 21) is 1010100 followed by 10000,
// so 101010010000.
std::string Sony12(int device, int command) {
    return LowBitsFirst(command, 7) + LowBitsFirst(device, 5);
}

// Here the device takes 8 bits, so values up to 255 fit. Device 48 becomes 00001100, and
// Sony15(48, 21) is 101010000001100.
std::string Sony15(int device, int command) {
    return LowBitsFirst(command, 7) + LowBitsFirst(device, 8);
}

// The parameters stand as device, extension, command, but the command goes out first. Sony20(26,
// 226, 26) is 0101100, then 01011, then 01000111.
std::string Sony20(int device, int extension, int command) {
    return LowBitsFirst(command, 7) + LowBitsFirst(device, 5) + LowBitsFirst(extension, 8);
}

// The frames of a recording as bit strings. Marks of about 2.4 ms start a frame, 1.2 ms marks are
// ones and 0.6 ms marks zeros.
std::vector<std::string> FramesOf(const std::string& recording) {
    std::vector<std::string> frames;
    std::istringstream lines(recording);
    std::string kind;
    long microseconds = 0;
    // Reading ends at the first entry that is not a word followed by a number, or at the end of
    // the text. An empty recording gives no frames.
    while (lines >> kind >> microseconds) {
        if (kind != "pulse") {
            continue;
        }
        // The limits lie halfway between the nominal marks: 1800 between 1200 and 2400, and 900
        // between 600 and 1200. Small timing errors therefore don't change a digit.
        if (microseconds > 1800) {
            frames.emplace_back();
        } else if (!frames.empty()) {
            // A short mark ahead of the first header belongs to no frame and is passed over, which
            // also keeps back() from being called on an empty vector.
            frames.back() += microseconds > 900 ? '1' : '0';
        }
    }
    return frames;
}

// When each frame's header mark begins, in microseconds from the start of the recording.
std::vector<long> FrameStartsOf(const std::string& recording) {
    std::vector<long> starts;
    std::istringstream lines(recording);
    std::string kind;
    long microseconds = 0;
    long now = 0;
    while (lines >> kind >> microseconds) {
        // The limit is the one FramesOf uses for a header, so entry i here and entry i there
        // describe the same frame.
        if (kind == "pulse" && microseconds > 1800) {
            starts.push_back(now);
        }
        // Pulses and spaces both move the clock on. Adding after the check makes the stored time
        // the beginning of the header mark, not its end.
        now += microseconds;
    }
    return starts;
}

std::vector<std::string> Repeated(const std::vector<std::string>& codes, int times) {
    std::vector<std::string> frames;
    // The copies of a code stand together, as a key press sends them: {A, B} with 2 gives A A B B,
    // not A B A B.
    for (const std::string& code : codes) {
        for (int time = 0; time < times; ++time) {
            frames.push_back(code);
        }
    }
    return frames;
}

// One line of a key-code file, where bits stands before the colon in air order and name after it.
// The name also decides the hotkey.
struct Key {
    std::string bits;
    std::string name;
};

// The first line is the device name, which the keypad shows after "device = ". An empty keys
// vector leaves only that line, a valid file with nothing to send. The last key line gets its line
// end too.
std::string KeyFile(const std::vector<Key>& keys, const char* lineEnd = "\r\n") {
    std::string contents = std::string("Sony test device") + lineEnd;
    for (const Key& key : keys) {
        contents += key.bits + ":" + key.name + lineEnd;
    }
    return contents;
}

// The length is kept beside the bytes, and no terminator is copied. The text has to fit in
// line.text.
TextLine LineOf(const std::string& text) {
    TextLine line{};
    line.length = static_cast<int>(text.size());
    std::memcpy(line.text, text.data(), text.size());
    return line;
}

// A keypad run in this process from a file with repeatCount transmissions, keys from input.
struct KeypadRun {
    // The return value of RunKeypad: true for a file that was read, even one with no keys, and
    // false for a file with a format error.
    bool loaded;
    std::string console;
    std::vector<std::string> frames;
    std::vector<long> frameStarts;
};

// Several tests call this more than once in the same process, so a run brings up its own platform,
// port and clock and takes them down again. The port is closed before the recording is read, and
// both captures are taken before the platform stops. The input has to end the keypad, usually with
// Enter, unless the file leaves nothing to send.
KeypadRun RunFromFile(const std::string& contents, int bitCount, int16_t repeatCount,
                      const std::string& input, uint8_t verbose = 0) {
    TempDir dir;
    std::string path = dir.Write("keys.sny", contents);
    StartTestPlatform(TestOptions(input));
    // irSettings is shared by the whole process, so it is reset before the fields this run depends
    // on are set. Otherwise values from an earlier test could carry over.
    ResetIrSettings();
    irSettings.bitCount = static_cast<int16_t>(bitCount);
    irSettings.transmitterMode = 0;  // level 1: light while RTS is asserted
    // ASSERT_TRUE would return without a value, which a function returning KeypadRun cannot do. A
    // port that fails to open is therefore noted as a test failure and the run goes on.
    EXPECT_TRUE(OpenIrPort(1));
    StartTickClock();
    KeypadRun run{};
    run.loaded = RunKeypad(verbose, LineOf(path), repeatCount);
    CloseIrPort();
    run.console = CapturedConsole();
    run.frames = FramesOf(CapturedRecording());
    run.frameStarts = FrameStartsOf(CapturedRecording());
    StopPlatform();
    return run;
}

// The key table as shown: the text between the blank line after the load and "<ret> to quit".
std::string KeyTableOf(const std::string& console) {
    // A console without both markers gives an empty string, so a keypad that never showed its
    // table makes the comparison fail instead of cutting the text at a wrong place.
    size_t start = console.find(" keys loaded\n\n");
    size_t end = console.find("\n<ret> to quit\n");
    if (start == std::string::npos || end == std::string::npos) {
        return "";
    }
    // Moves from the marker to the first entry. The line break ahead of "<ret> to quit" belongs to
    // the end marker, so a table whose last line is full keeps its own line break and one with a
    // part line ends in two spaces.
    start += std::strlen(" keys loaded\n\n");
    return console.substr(start, end - start);
}

// The hotkeys in table order: every entry is 18 columns wide and begins with its hotkey.
std::string HotkeysOf(const std::string& table) {
    std::string hotkeys;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // An entry's 18 columns and the two-space gap make 20, so hotkeys stand at 0, 20, 40 and
        // 60. The step counts bytes, so this works only for tables whose names take one byte per
        // column.
        for (size_t column = 0; column < line.size(); column += 20) {
            hotkeys += line[column];
        }
    }
    return hotkeys;
}

std::vector<Key> NumberedKeys(int count) {
    std::vector<Key> keys;
    for (int number = 1; number <= count; ++number) {
        // The remainder keeps the command within its 7 bits. Codes stay distinct up to 128 keys,
        // and keys[i] holds "key i+1", so keys[33] is "key 34" with command 34.
        keys.push_back({Sony12(1, number % 128), "key " + std::to_string(number)});
    }
    return keys;
}

// The string hotkeys holds one expected character per name, in the order of names.
struct HotkeyCase {
    const char* what;
    std::vector<std::string> names;
    std::string hotkeys;
};

TEST(KeypadHotkeys, FollowDigitNamesAndTheRunningLetter) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const std::string capitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // These six characters lie between Z and a in ASCII. With 26 small letters and 26 capitals
    // they make a cycle of 58 hotkeys before a comes round again.
    const std::string behindZ = "[\\]^_`";
    std::vector<std::string> sixty;
    std::vector<std::string> hundred;
    for (int number = 1; number <= 100; ++number) {
        (number <= 60 ? sixty : hundred).push_back("key " + std::to_string(number));
    }
    // Up to here hundred holds only key 61 to key 100. Putting the first sixty in front completes
    // the run from 1 to 100 in order.
    hundred.insert(hundred.begin(), sixty.begin(), sixty.end());
    // A digit name takes its digit and doesn't use up a letter: in the first case power, volume
    // and next get a, b and c although digits stand between them. Sixty keys are one cycle of 58
    // and then a and b. A hundred leave 42 after the cycle: 26 small letters and 16 capitals, A to
    // P.
    const HotkeyCase cases[] = {
        {"digit names", {"power", "1", "2", "volume", "0", "9", "next"}, "a12b09c"},
        {"10 answers to 0", {"10", "play"}, "0a"},
        {"only whole digit names count", {"01", " 1", "1 ", "11", "x"}, "abcde"},
        {"60 keys wrap behind the grave accent", sixty, letters + capitals + behindZ + "ab"},
        {"100 keys", hundred, letters + capitals + behindZ + letters + capitals.substr(0, 16)},
    };
    for (const HotkeyCase& test : cases) {
        std::vector<Key> keys;
        for (const std::string& name : test.names) {
            // One code serves for all names, since the test looks at the hotkeys and sends
            // nothing.
            keys.push_back({Sony12(1, 21), name});
        }
        KeypadRun run = RunFromFile(KeyFile(keys), 12, 3, "\n");
        EXPECT_TRUE(run.loaded) << test.what;
        EXPECT_EQ(HotkeysOf(KeyTableOf(run.console)), test.hotkeys) << test.what;
    }
}

struct LayoutCase {
    int entries;
    std::string table;
};

TEST(KeypadTable, ShowsEighteenColumnEntriesFourToALine) {
    // Every name 16 columns wide: "key 1" and eleven spaces.
    const std::string pad(11, ' ');
    // "a:" takes 2 columns, "key 1" 5 and the padding 11, which makes 18. Two spaces part the
    // entries, and the fourth is followed by a line break in their place.
    const std::string line1 =
        "a:key 1" + pad + "  b:key 2" + pad + "  c:key 3" + pad + "  d:key 4" + pad + "\n";
    const std::string line2 =
        "e:key 5" + pad + "  f:key 6" + pad + "  g:key 7" + pad + "  h:key 8" + pad + "\n";
    // Five entries show that a part line keeps the gap behind its last entry and gets no line
    // break of its own. Four and eight show that a full line ends in one.
    const LayoutCase cases[] = {
        {4, line1},
        {5, line1 + "e:key 5" + pad + "  "},
        {8, line1 + line2},
    };
    for (const LayoutCase& test : cases) {
        KeypadRun run = RunFromFile(KeyFile(NumberedKeys(test.entries)), 12, 3, "\n");
        EXPECT_EQ(KeyTableOf(run.console), test.table) << test.entries << " entries";
    }
    // Checks the expected text itself: four entries of 18 and three gaps of 2 are 78 columns, and
    // the line break is one more.
    EXPECT_EQ(line1.size(), 78u + 1u);
}

TEST(KeypadTable, ShowsSixteenCharactersOfAName) {
    // The first name has 19 characters and is cut after "twenty", its 16th. The second has 3 and
    // gets 13 spaces.
    KeypadRun run = RunFromFile(
        KeyFile({{Sony12(1, 21), "a name of twenty ch"}, {Sony12(1, 18), "vol"}}), 12, 3, "\n");
    EXPECT_EQ(KeyTableOf(run.console), "a:a name of twenty  b:vol" + std::string(13, ' ') + "  ");
}

// The name's part of an entry is 16 columns as the terminal shows it, so that every entry takes
// 18 and a line of four 78, whatever the names hold.
TEST(KeypadTable, PadsEveryNameToSixteenColumnsAsShown) {
    // The expected widths count UTF-8 characters, so the locale has to be in place before the
    // keypad runs, and it stays until the test ends.
    EnvironmentSetting locale("LC_ALL", "C.UTF-8");
    // Width is counted after control characters are made visible. Escape becomes ^[ and takes 2
    // columns, so the first name is 10 wide and gets 6 spaces. Of ten ^A only eight fit in 16. A
    // symbol that would cross column 16 is left out whole and a space fills the gap. A byte that
    // is not valid UTF-8 takes 4 columns as \x9b, and a combining accent takes none.
    const struct {
        std::string name;
        std::string shown;  // with its padding
    } entries[] = {
        {"\x1b[2Jpower", "^[[2Jpower      "},
        {std::string(10, '\x01'), "^A^A^A^A^A^A^A^A"},
        {"abcdefghijklmno\x1b", "abcdefghijklmno "},
        {"\x9bm", "\\x9bm           "},
        {"caf\xc3\xa9 au lait", "caf\xc3\xa9 au lait    "},
        // Five wide characters, and one that does not fit behind 15 columns.
        {"\xe3\x83\x86\xe3\x83\xac\xe3\x83\x93\xe9\x9b\xbb\xe6\xba\x90",
         "\xe3\x83\x86\xe3\x83\xac\xe3\x83\x93\xe9\x9b\xbb\xe6\xba\x90      "},
        {"abcdefghijklmno\xe9\x9b\xbb", "abcdefghijklmno "},
        {"e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9             "},
    };
    std::vector<Key> keys;
    std::string table;
    for (size_t index = 0; index < std::size(entries); ++index) {
        keys.push_back({Sony12(1, 21), entries[index].name});
        // None of the names is a digit, so the hotkeys simply run from a to h. The eight entries
        // fill two whole lines, with a line break after index 3 and index 7.
        table += std::string(1, static_cast<char>('a' + index)) + ":" + entries[index].shown +
                 (index % 4 == 3 ? "\n" : "  ");
    }
    KeypadRun run = RunFromFile(KeyFile(keys), 12, 3, "\n");
    EXPECT_EQ(KeyTableOf(run.console), table);
}

TEST(KeypadSending, EncodesTheFirstKeyOfAHotkeyAndSendsItNTimes) {
    // Two keys are named "1", and both "0" and "10" answer to 0. The earlier of each pair has to
    // win, so command 0 goes out for 1 and command 9 for 0; commands 1 and 10 must not appear.
    const std::vector<Key> keys = {
        {Sony12(1, 21), "power"}, {Sony12(1, 0), "1"},   {Sony12(1, 9), "0"},
        {Sony12(1, 1), "1"},      {Sony12(1, 10), "10"},
    };
    KeypadRun run = RunFromFile(KeyFile(keys), 12, 2, "a1x0\n");
    EXPECT_TRUE(run.loaded);
    EXPECT_EQ(run.frames, Repeated({Sony12(1, 21), Sony12(1, 0), Sony12(1, 9)}, 2));
    // The two frames of one press follow each other at the 45 ms frame period.
    ASSERT_EQ(run.frameStarts.size(), 6u);
    // Frames 2n and 2n+1 belong to one press. Only the distance within a press is checked, because
    // the time between two presses is not fixed by the frame period.
    for (size_t press = 0; press < 3; ++press) {
        EXPECT_NEAR(run.frameStarts[2 * press + 1] - run.frameStarts[2 * press], 45000, 50);
    }
    // The quiet echo keeps one symbol on screen: backspace, space, backspace wipes the old one
    // before the next is written. It starts as ?, then follows a, 1, ? for the unbound x, 0, and ?
    // for Enter.
    EXPECT_TRUE(run.console.ends_with("<ret> to quit\n?\b \ba\b \b1\b \b?\b \b0\b \b?\n"))
        << run.console;
}

TEST(KeypadSending, AFunctionKeyIsTwoKeyPresses) {
    // Cursor up comes as 0 and 72 ('H'): the 0 is unbound, the H reaches the 34th key. The a
    // before it keeps the 0 from counting as a repeat of the character 0 that lastKey starts with.
    std::vector<Key> keys = NumberedKeys(34);
    // The length of 4 is needed because a string built from the literal alone would stop at the
    // zero and hold only "a". H is hotkey 34, after 26 small letters and A to G.
    KeypadRun run = RunFromFile(KeyFile(keys), 12, 1, std::string("a\0H\n", 4));
    EXPECT_EQ(run.frames, Repeated({keys[0].bits, keys[33].bits}, 1));
    EXPECT_TRUE(run.console.ends_with("?\b \ba\b \b?\b \bH\b \b?\n")) << run.console;
}

TEST(KeypadSending, DropsRepeatsThatPiledUpButTakesTheLastKeyWaiting) {
    const std::vector<Key> keys = {{Sony12(1, 18), "volume up"}, {Sony12(1, 19), "volume down"}};
    // All keys are waiting at once, as after a key held down during a transmission.
    KeypadRun run = RunFromFile(KeyFile(keys), 12, 1, "aaab\n");
    EXPECT_EQ(run.frames, Repeated({Sony12(1, 18), Sony12(1, 19)}, 1));
}

TEST(KeypadSending, VerboseEchoShowsEveryTransmission) {
    const std::vector<Key> keys = {{Sony12(1, 18), "volume up"}, {Sony12(1, 19), "volume down"}};
    KeypadRun run = RunFromFile(KeyFile(keys), 12, 3, "ax\n", 1);
    EXPECT_EQ(run.frames, Repeated({Sony12(1, 18)}, 3));
    // In verbose mode nothing is wiped: a bound key is written once per transmission, here three
    // times. The unbound x and Enter send nothing and give one ? each.
    EXPECT_TRUE(run.console.ends_with("<ret> to quit\naaa??\n")) << run.console;
}

TEST(KeypadLoading, NothingToSendReturnsAtOnce) {
    // With no keys the keypad returns before it shows a table or waits for input, which is why the
    // input can be empty here.
    KeypadRun empty = RunFromFile(KeyFile({}), 12, 3, "");
    EXPECT_TRUE(empty.loaded);
    EXPECT_EQ(empty.console, "device = Sony test device\n0 keys loaded\n");

    // Four digits are not a Sony code. The device line is already on the console when the bad line
    // is met, so both messages appear.
    KeypadRun broken = RunFromFile("dev\r\n0000:short\r\n", 12, 3, "");
    EXPECT_FALSE(broken.loaded);
    EXPECT_EQ(broken.console, "device = dev\nfile format error\n");
    EXPECT_TRUE(broken.frames.empty());
}

// The command-line start, as a user runs it: keys typed by a scene while standard input is
// empty.
struct CommandLineCase {
    // Labels the case in failure messages.
    const char* what;
    std::string contents;
    std::vector<std::string> sent;  // the codes of a, of "1" and of "10"
};

// The keys arrive after 1.0, 1.3, 1.6, 1.9 and 2.2 seconds. Three frames at the 45 ms period take
// 135 ms, so one transmission is over before the next key comes, and no key counts as piled up.
// Enter ends the keypad.
const char* const TypedKeysScene =
    "space 1000000\nkey a\nspace 300000\nkey 1\nspace 300000\nkey 0\nspace 300000\nkey x\n"
    "space 300000\nkey \\r\n";

TEST(KeypadCommandLine, SendsThreeFramesPerKeyFromEveryWidth) {
    const CommandLineCase cases[] = {
        {"12 bits",
         KeyFile({{Sony12(1, 21), "power"}, {Sony12(1, 0), "1"}, {Sony12(1, 10), "10"}}),
         {Sony12(1, 21), Sony12(1, 0), Sony12(1, 10)}},
        {"12 bits with LF line ends",
         KeyFile({{Sony12(1, 21), "power"}, {Sony12(1, 0), "1"}, {Sony12(1, 10), "10"}}, "\n"),
         {Sony12(1, 21), Sony12(1, 0), Sony12(1, 10)}},
        {"15 bits",
         KeyFile({{Sony15(48, 21), "power"}, {Sony15(48, 0), "1"}, {Sony15(48, 10), "10"}}),
         {Sony15(48, 21), Sony15(48, 0), Sony15(48, 10)}},
        {"20 bits",
         KeyFile({{Sony20(26, 226, 26), "play"},
                  {Sony20(26, 226, 0), "1"},
                  {Sony20(26, 226, 10), "10"}}),
         {Sony20(26, 226, 26), Sony20(26, 226, 0), Sony20(26, 226, 10)}},
    };
    for (const CommandLineCase& test : cases) {
        TempDir dir;
        std::string file = dir.Write("tv.sny", test.contents);
        std::string scene = dir.Write("keys.scene", TypedKeysScene);
        std::string recording = dir.Path("sent.txt");
        ProgramResult result = RunRodaziro(
            {"1", "1", file}, "", {{"RODAZIRO_SIM_RX", scene}, {"RODAZIRO_SIM_TX", recording}});
        EXPECT_EQ(result.status, 0) << test.what << "\n" << result.err;
        EXPECT_NE(result.out.find("device = Sony test device\n3 keys loaded\n\n"),
                  std::string::npos)
            << test.what << "\n"
            << result.out;
        EXPECT_NE(result.out.find("\n<ret> to quit\n?\b \ba\b \b1\b \b0\b \b?\b \b?\n"),
                  std::string::npos)
            << test.what << "\n"
            << result.out;
        // The command line has to go straight to the keypad with three transmissions per key, so
        // neither the count question nor the menu may appear.
        EXPECT_EQ(result.out.find("number of message transmissions"), std::string::npos)
            << test.what;
        EXPECT_EQ(result.out.find("0=quit"), std::string::npos) << test.what;
        EXPECT_EQ(FramesOf(ReadWholeFile(recording)), Repeated(test.sent, 3)) << test.what;
    }
}

// Piped keys end with the input: its end is no key waiting, so the last key is taken even when
// it repeats the one before.
TEST(KeypadCommandLine, TheLastKeyOfPipedInputIsSentEvenWhenItRepeats) {
    const std::string volumeUp = Sony12(1, 18);
    const std::string volumeDown = Sony12(1, 19);
    // A repeat is dropped only while another key waits behind it. In "aaa" the second a has the
    // third behind it and is lost, while the third has nothing behind it and is sent. There is no
    // Enter here, so the end of input ends the run.
    const struct {
        const char* typed;
        std::vector<std::string> sent;
    } cases[] = {
        {"a", {volumeUp}},
        {"aa", {volumeUp, volumeUp}},
        {"aaa", {volumeUp, volumeUp}},
        {"ab", {volumeUp, volumeDown}},
        {"abb", {volumeUp, volumeDown, volumeDown}},
    };
    TempDir dir;
    std::string file =
        dir.Write("volume.sny", KeyFile({{volumeUp, "volume up"}, {volumeDown, "volume down"}}));
    for (const auto& c : cases) {
        // The cases share this path, so the comparison also relies on a run starting the recording
        // anew and not adding to the one before.
        std::string recording = dir.Path("sent.txt");
        ProgramResult result =
            RunRodaziro({"1", "1", file}, c.typed, {{"RODAZIRO_SIM_TX", recording}});
        EXPECT_EQ(result.status, 0) << c.typed;
        EXPECT_EQ(FramesOf(ReadWholeFile(recording)), Repeated(c.sent, 3)) << c.typed;
    }
}

// A scene longer than 43 hours (1,547 items of 100 s between its keys) types them in order.
TEST(KeypadCommandLine, KeysOfASceneLongerThanFortyThreeHoursKeepTheirOrder) {
    const std::string volumeUp = Sony12(1, 18);
    const std::string volumeDown = Sony12(1, 19);
    TempDir dir;
    std::string file =
        dir.Write("volume.sny", KeyFile({{volumeUp, "volume up"}, {volumeDown, "volume down"}}));
    std::string scene = "key a\n";
    for (int line = 0; line < 1547; ++line) {
        // The lines add up to 154,700 seconds, or 154,700,000,000 microseconds, far more than 32
        // bits can hold. A time that wrapped round could bring b or Enter ahead of its turn.
        scene += "+100000000\n";
    }
    scene += "key b\nkey \\r\n";
    std::string recording = dir.Path("sent.txt");
    ProgramResult result = RunRodaziro(
        {"1", "1", file}, "",
        {{"RODAZIRO_SIM_RX", dir.Write("long.scene", scene)}, {"RODAZIRO_SIM_TX", recording}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FramesOf(ReadWholeFile(recording)), Repeated({volumeUp, volumeDown}, 3));
}

// RODAZIRO_VERBOSE=1 names every message sent on standard error, with the scancode the Linux
// kernel's Sony decoder would report for it; the console stays as it is without it.
TEST(KeypadCommandLine, VerboseNamesEveryMessageWithItsScancodeAndLeavesTheConsole) {
    struct VerboseCase {
        const char* what;
        std::string contents;
        std::vector<std::string> lines;  // for a, "1" and "10", each sent three times
    };
    // The scancode is the device shifted left by 16 bits, for 20 bits also the extension shifted
    // by 8, plus the command. Device 1 with command 21 gives 0x10015, and device 26, extension 226
    // and command 26 give 0x1ae21a.
    const VerboseCase cases[] = {
        {"12 bits",
         KeyFile({{Sony12(1, 21), "power"}, {Sony12(1, 0), "1"}, {Sony12(17, 127), "10"}}),
         {"sent 'power': " + Sony12(1, 21) + " sony12:0x10015",
          "sent '1': " + Sony12(1, 0) + " sony12:0x10000",
          "sent '10': " + Sony12(17, 127) + " sony12:0x11007f"}},
        {"15 bits",
         KeyFile({{Sony15(48, 21), "power"}, {Sony15(164, 0), "1"}, {Sony15(255, 10), "10"}}),
         {"sent 'power': " + Sony15(48, 21) + " sony15:0x300015",
          "sent '1': " + Sony15(164, 0) + " sony15:0xa40000",
          "sent '10': " + Sony15(255, 10) + " sony15:0xff000a"}},
        {"20 bits",
         KeyFile(
             {{Sony20(26, 226, 26), "play"}, {Sony20(26, 73, 0), "1"}, {Sony20(16, 16, 10), "10"}}),
         {"sent 'play': " + Sony20(26, 226, 26) + " sony20:0x1ae21a",
          "sent '1': " + Sony20(26, 73, 0) + " sony20:0x1a4900",
          "sent '10': " + Sony20(16, 16, 10) + " sony20:0x10100a"}},
    };
    for (const VerboseCase& test : cases) {
        TempDir dir;
        std::string file = dir.Write("keys.sny", test.contents);
        std::string scene = dir.Write("keys.scene", TypedKeysScene);
        ProgramResult verbose = RunRodaziro(
            {"1", "1", file}, "", {{"RODAZIRO_SIM_RX", scene}, {"RODAZIRO_VERBOSE", "1"}});
        // The same keys without the setting, as the measure for the console output.
        ProgramResult quiet = RunRodaziro({"1", "1", file}, "", {{"RODAZIRO_SIM_RX", scene}});
        EXPECT_EQ(verbose.status, 0) << test.what << "\n" << verbose.err;
        EXPECT_EQ(verbose.out, quiet.out) << test.what;
        std::vector<std::string> sent;
        std::istringstream lines(verbose.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("rodaziro: sent ", 0) == 0) {
                // Only the program's prefix is cut off, so the line still begins with "sent" as in
                // the expected list. Other messages on standard error are passed over.
                sent.push_back(line.substr(std::strlen("rodaziro: ")));
            }
        }
        // A line is written per transmission, not per key press, so three of each are expected.
        EXPECT_EQ(sent, Repeated(test.lines, 3)) << test.what << "\n" << verbose.err;
        EXPECT_EQ(quiet.err.find("sent "), std::string::npos) << test.what << "\n" << quiet.err;
    }
    // A file that fails to load ends with status 1. Status 2 and the message show that the setting
    // itself was refused.
    ProgramResult refused = RunRodaziro({"1", "1", "x.sny"}, "", {{"RODAZIRO_VERBOSE", "yes"}});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("RODAZIRO_VERBOSE must be 0 or 1, not 'yes'"), std::string::npos)
        << refused.err;
}

TEST(KeypadCommandLine, ShowsTheTableOfTheTvExample) {
    TempDir dir;
    // Enter alone is enough, since the table is shown before the first key is taken.
    std::string scene = dir.Write("keys.scene", "key \\r\n");
    ProgramResult result =
        RunRodaziro({"1", "1", RODAZIRO_EXAMPLES "/tv.sny"}, "", {{"RODAZIRO_SIM_RX", scene}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("16 keys loaded\n"), std::string::npos) << result.out;
    EXPECT_EQ(HotkeysOf(KeyTableOf(result.out)), "abcdef1234567890");
}

TEST(KeypadCommandLine, AFileThatDoesNotLoadEndsWithStatusOne) {
    TempDir dir;
    std::string broken = dir.Write("broken.sny", "dev\r\n0101:x\r\n");
    // One path leads to no file, the other to a file whose code has only four digits. They end in
    // different messages but the same status.
    const std::string files[] = {dir.Path("missing.sny"), broken};
    for (const std::string& file : files) {
        ProgramResult result = RunRodaziro({"1", "1", file}, "");
        EXPECT_EQ(result.status, 1) << file;
        EXPECT_TRUE(result.out.ends_with("file error\n") ||
                    result.out.ends_with("file format error\n"))
            << result.out;
        EXPECT_EQ(result.out.find("<ret> to quit"), std::string::npos) << file;
    }
}

// The set-up answers: COM1, receiver and transmitter active high, 12 bits.
const std::string SetUpAnswers = "1\n1\n1\n12\n";

TEST(KeypadMenu, VerboseEntryEchoesEveryTransmissionAndAsksTheCountAgain) {
    TempDir dir;
    std::string file =
        dir.Write("tv.sny", KeyFile({{Sony12(1, 21), "power"}, {Sony12(1, 18), "volume up"}}));
    std::string recording = dir.Path("sent.txt");
    // After the set-up, 9 picks the verbose keypad, 2 is the count, a and b are keys and Enter
    // leaves them. The first 0 then answers the repeated count question and the second ends the
    // program at the menu.
    ProgramResult result = RunRodaziro({}, SetUpAnswers + "9\n" + file + "\n2\nab\n0\n0\n",
                                       {{"RODAZIRO_SIM_TX", recording}});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string question = "number of message transmissions (typ. 3) (0=quit) ? ";
    EXPECT_NE(
        result.out.find("filename ? device = Sony test device\n2 keys loaded\n" + question + "\n"),
        std::string::npos)
        << result.out;
    // Enter gives "?", then the question again; its 0 returns to the menu.
    EXPECT_NE(result.out.find("<ret> to quit\naabb?\n" + question + "\n1=test receiver"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(FramesOf(ReadWholeFile(recording)), Repeated({Sony12(1, 21), Sony12(1, 18)}, 2));
}

TEST(KeypadMenu, CountQuestionAsksAgainUntilItGetsACount) {
    TempDir dir;
    std::string file = dir.Write("tv.sny", KeyFile({{Sony12(1, 21), "power"}}));
    std::string recording = dir.Path("sent.txt");
    // Empty lines are passed over; a negative count, a word and a count beyond 16 bits are
    // asked again; 1 sends.
    ProgramResult result =
        RunRodaziro({}, SetUpAnswers + "7\n" + file + "\n\n\n-2\nthree\n40000\n1\na\n0\n0\n",
                    {{"RODAZIRO_SIM_TX", recording}});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string question = "number of message transmissions (typ. 3) (0=quit) ? ";
    // Four questions for six rejected or accepted lines: the first one, then one more after -2,
    // after "three" and after 40000, which is above 32767, the largest 16-bit count. The two empty
    // lines bring no new question.
    EXPECT_NE(result.out.find("1 keys loaded\n" + question + question + question + question +
                              "\na:power"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(FramesOf(ReadWholeFile(recording)), Repeated({Sony12(1, 21)}, 1));
}

TEST(KeypadMenu, ZeroAtTheFirstQuestionShowsNoTable) {
    TempDir dir;
    std::string file = dir.Write("tv.sny", KeyFile({{Sony12(1, 21), "power"}}));
    // The first 0 answers the count question and the second leaves the menu. The table is shown
    // only once a count is given, so "<ret> to quit" must be absent.
    ProgramResult result = RunRodaziro({}, SetUpAnswers + "7\n" + file + "\n0\n0\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("<ret> to quit"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(0=quit) ? \n1=test receiver"), std::string::npos) << result.out;
}

}  // namespace

// Reading and writing key-code files on the simulated machine: the messages of every failure,
// the edge cases of the line layout, and what the writer leaves on the disk.

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "keyfile/key_code_file.h"
#include "platform/platform.h"
#include "support/sim_session.h"

namespace {

// Makes the length-counted, zero-terminated line that the key-code functions take. The text and
// its terminator must fit into the line's array, since nothing here cuts it.
TextLine LineOf(const std::string& text) {
    TextLine line{};
    line.length = static_cast<int>(text.size());
    std::memcpy(line.text, text.data(), text.size());
    line.text[line.length] = '\0';
    return line;
}

// Patterns count their bits from 1: the first digit goes to bit[1], and bit[0] and the places
// behind the last digit stay 0. So "0100" sets bit[2] alone.
BitPattern PatternOf(const std::string& digits) {
    BitPattern bits{};
    for (size_t index = 0; index < digits.size(); ++index) {
        bits.bit[index + 1] = digits[index] == '1' ? 1 : 0;
    }
    return bits;
}

// The reverse of PatternOf. A pattern does not hold its own length, so the caller gives the number
// of bits.
std::string DigitsOf(const BitPattern& bits, int bitCount) {
    std::string digits;
    for (int index = 1; index <= bitCount; ++index) {
        digits += bits.bit[index] != 0 ? '1' : '0';
    }
    return digits;
}

// A key line of bitCount bits whose pattern follows from number, so that every line differs.
std::string KeyLine(int bitCount, int number, const std::string& name) {
    std::string digits;
    for (int index = 0; index < bitCount; ++index) {
        // The lowest bit of number comes first, and the digits repeat after twelve: number 5 with
        // 15 bits gives 101000000000101. Numbers below 4096 therefore give different patterns at
        // 12 bits and more.
        digits += ((number >> (index % 12)) & 1) != 0 ? '1' : '0';
    }
    return digits + ":" + name;
}

// The lines for keys numbered from 1 to count, without a device line, so a test puts its own in
// front.
std::string Keys(int bitCount, int count) {
    std::string lines;
    for (int number = 1; number <= count; ++number) {
        lines += KeyLine(bitCount, number, "key " + std::to_string(number)) + "\r\n";
    }
    return lines;
}

// What one load leaves behind, kept so that it can be examined after the simulated machine has
// stopped and the file's folder is gone.
struct LoadResult {
    int count;
    std::string console;
    KeyTable table;
};

// Runs one load on a freshly started machine, so no console text or setting carries over from one
// case to the next.
LoadResult Load(const std::string& contents, int bitCount) {
    TempDir dir;
    std::string path = dir.Write("keys.sny", contents);
    StartTestPlatform(TestOptions());
    ResetIrSettings();
    // Set after the reset, which would otherwise undo it. The load takes this width as given,
    // since it is not asked to find the width itself.
    irSettings.bitCount = static_cast<int16_t>(bitCount);
    LoadResult result{};
    result.count = LoadKeyCodeFile(LineOf(path), result.table);
    result.console = CapturedConsole();
    StopPlatform();
    return result;
}

TEST(LoadKeyCodeFile, ReadsDeviceAndKeys) {
    LoadResult result = Load("Sony TV\r\n000010010000:power\r\n100000010000:1\r\n", 12);
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.console, "device = Sony TV\n2 keys loaded\n");
    ASSERT_EQ(result.table.count, 2);
    // Entry numbers start at 1, like the bits, so the first key of the file is entry[1].
    EXPECT_EQ(DigitsOf(result.table.entry[1].bits, 12), "000010010000");
    EXPECT_STREQ(result.table.entry[1].name, "power");
    EXPECT_EQ(result.table.entry[1].nameLength, 5);
    EXPECT_EQ(DigitsOf(result.table.entry[2].bits, 12), "100000010000");
    EXPECT_STREQ(result.table.entry[2].name, "1");
}

// One file's contents and the result expected when it is read with the given width.
struct LoadCase {
    const char* what;
    std::string contents;
    int bitCount;
    int count;            // -1: failure
    const char* message;  // the last console line
};

TEST(LoadKeyCodeFile, GivesTheCountOrTheMessageOfEachCase) {
    const std::string device = "Sony TV\r\n";
    const std::string twelve = "000010010000:power\r\n";
    // The table's limit is checked before a line's layout. An empty line behind 100 keys is
    // therefore "file too long", while the same line behind 3 keys is a format error. Ctrl-Z ends
    // the text wherever it stands, so the garbage behind it is not judged. A file without keys is
    // no failure and gives 0.
    const LoadCase cases[] = {
        {"empty file", "", 12, 0, "0 keys loaded"},
        {"only the device line", device, 12, 0, "0 keys loaded"},
        {"only the device line without line end", "Sony TV", 12, 0, "0 keys loaded"},
        {"100 keys", device + Keys(12, 100), 12, 100, "100 keys loaded"},
        {"101 keys", device + Keys(12, 101), 12, -1, "file too long"},
        {"100 keys and an empty line", device + Keys(12, 100) + "\r\n", 12, -1, "file too long"},
        {"an empty line behind fewer keys", device + Keys(12, 3) + "\r\n", 12, -1,
         "file format error"},
        {"an empty line among the keys", device + twelve + "\r\n" + twelve, 12, -1,
         "file format error"},
        {"empty name", device + "000010010000:\r\n", 12, -1, "file format error"},
        {"one-character name", device + "000010010000:a\r\n", 12, 1, "1 keys loaded"},
        {"colon one place early", device + "00001001000:0power\r\n", 12, -1, "file format error"},
        {"colon one place late", device + "0000100100000:power\r\n", 12, -1, "file format error"},
        {"no colon at all", device + "000010010000 power\r\n", 12, -1, "file format error"},
        {"a digit 2 among the bits", device + "000010020000:power\r\n", 12, -1,
         "file format error"},
        {"a digit 2 as the first bit", device + "200010010000:power\r\n", 12, -1,
         "file format error"},
        {"Ctrl-Z behind the last line", device + twelve + "\x1a", 12, 1, "1 keys loaded"},
        {"Ctrl-Z with more text behind it", device + twelve + "\x1a" + "garbage\r\n", 12, 1,
         "1 keys loaded"},
        {"LF line ends", "Sony TV\n000010010000:power\n100000010000:1\n", 12, 2, "2 keys loaded"},
        {"CR line ends", "Sony TV\r000010010000:power\r100000010000:1\r", 12, 2, "2 keys loaded"},
        {"last line without line end", device + twelve + "100000010000:1", 12, 2, "2 keys loaded"},
        {"15 bits", device + KeyLine(15, 5, "play") + "\r\n", 15, 1, "1 keys loaded"},
        {"20 bits", device + KeyLine(20, 5, "play") + "\r\n", 20, 1, "1 keys loaded"},
        {"12-bit file read with 15 bits", device + twelve, 15, -1, "file format error"},
        {"12-bit file read with 20 bits", device + twelve, 20, -1, "file format error"},
        {"15-bit file read with 12 bits", device + KeyLine(15, 5, "play") + "\r\n", 12, -1,
         "file format error"},
        {"20-bit file read with 15 bits", device + KeyLine(20, 5, "play") + "\r\n", 15, -1,
         "file format error"},
    };
    for (const LoadCase& test : cases) {
        LoadResult result = Load(test.contents, test.bitCount);
        EXPECT_EQ(result.count, test.count) << test.what;
        std::string ending = std::string(test.message) + "\n";
        // Guards the subtraction below: with a console shorter than the ending, the unsigned
        // result would wrap around and substr would throw.
        ASSERT_GE(result.console.size(), ending.size()) << test.what;
        EXPECT_EQ(result.console.substr(result.console.size() - ending.size()), ending)
            << test.what << ": " << result.console;
        // Every case opens the file, so the device line is always shown first.
        EXPECT_EQ(result.console.rfind("device = ", 0), 0u) << test.what;
    }
}

// The console says only "file format error" or "file too long"; standard error says where and
// why, in the words of the line's layout.
TEST(LoadKeyCodeFile, NamesTheLineAndTheReasonOfEachFault) {
    const std::string device = "Sony TV\r\n";
    const std::string twelve = "000010010000:power\r\n";
    // A faulty file with both reports of it: the short one on the console and the exact one on
    // standard error.
    struct FaultCase {
        const char* what;
        std::string contents;
        int bitCount;
        const char* message;
        const char* where;  // "line: reason"
    };
    const FaultCase cases[] = {
        {"a letter among the bits", device + twelve + "0000x0010000:power\r\n", 12,
         "file format error", "3: bit 5 is 'x', not 0 or 1"},
        {"a 2 as the first bit", device + "200010010000:power\r\n", 12, "file format error",
         "2: bit 1 is '2', not 0 or 1"},
        {"a tab among the bits", device + "000\t10010000:power\r\n", 12, "file format error",
         "2: bit 4 is the character 0x09, not 0 or 1"},
        {"the last bit missing", device + "00001001000:power\r\n", 12, "file format error",
         "2: 11 bits before the colon, not 12"},
        {"one bit too many", device + "0000100100000:power\r\n", 12, "file format error",
         "2: 13 bits before the colon, not 12"},
        {"a 12-bit file read with 15 bits", device + twelve, 15, "file format error",
         "2: 12 bits before the colon, not 15"},
        {"a 20-bit file read with 12 bits", device + KeyLine(20, 5, "play") + "\r\n", 12,
         "file format error", "2: 20 bits before the colon, not 12"},
        {"an empty line among the keys", device + twelve + twelve + "\r\n" + twelve, 12,
         "file format error", "4: an empty line, not a key"},
        {"a trailing empty line", device + twelve + "\r\n", 12, "file format error",
         "3: an empty line, not a key"},
        {"a space for the colon", device + "000010010000 power\r\n", 12, "file format error",
         "2: no colon after the 12 bits"},
        {"bits and nothing else", device + "000010010000\r\n", 12, "file format error",
         "2: no colon after the 12 bits"},
        {"a few bits and nothing else", device + "00001\r\n", 12, "file format error",
         "2: only 5 bits and no colon, not 12 bits"},
        {"no name", device + "000010010000:\r\n", 12, "file format error",
         "2: no name after the colon"},
        {"LF line ends count lines too", "Sony TV\n" + std::string("000010010000:a\n") + "x\n", 12,
         "file format error", "3: bit 1 is 'x', not 0 or 1"},
        {"101 keys", device + Keys(12, 101), 12, "file too long", "102: more than 100 keys"},
    };
    for (const FaultCase& test : cases) {
        TempDir dir;
        std::string path = dir.Write("bad.sny", test.contents);
        StartTestPlatform(TestOptions());
        ResetIrSettings();
        irSettings.bitCount = static_cast<int16_t>(test.bitCount);
        KeyTable table;
        // Standard error is captured around the load alone, so output from starting or stopping
        // the machine cannot mix with the message compared below.
        testing::internal::CaptureStderr();
        int count = LoadKeyCodeFile(LineOf(path), table);
        std::string errors = testing::internal::GetCapturedStderr();
        std::string console = CapturedConsole();
        StopPlatform();
        EXPECT_EQ(count, -1) << test.what;
        // The line end in front of the message makes sure that it stands on a line of its own,
        // behind the device line.
        EXPECT_TRUE(console.ends_with(std::string("\n") + test.message + "\n"))
            << test.what << ": " << console;
        // Compared as a whole, so a second message or a repeated one would fail the test as well.
        EXPECT_EQ(errors, "rodaziro: " + path + ":" + test.where + "\n") << test.what;
    }
}

// The three names are a file that is not there, an empty name and the folder itself. Each fails
// before a device line is shown, so the error is all the console holds.
TEST(LoadKeyCodeFile, MissingOrUnnamedFileIsAFileError) {
    TempDir dir;
    const std::string names[] = {dir.Path("missing.sny"), "", dir.Path("")};
    for (const std::string& name : names) {
        StartTestPlatform(TestOptions());
        ResetIrSettings();
        irSettings.bitCount = 12;
        KeyTable table{};
        EXPECT_EQ(LoadKeyCodeFile(LineOf(name), table), -1) << name;
        EXPECT_EQ(CapturedConsole(), "file error\n") << name;
        StopPlatform();
    }
}

TEST(LoadKeyCodeFile, KeepsTwentyCharactersOfANameAndChangesNothingElse) {
    // Holds a colon and spaces and is longer than a stored name. Only its first 20 characters are
    // kept, "abcdefghij klmnopqrs".
    const std::string thirty = "abcdefghij klmnopqrst uvwxyz:12";
    // With twelve bits and the colon this makes a line of 313 characters. The count of 3 below
    // shows that its tail is not taken for another line.
    const std::string longLine = std::string(300, 'n');
    LoadResult result = Load("dev\r\n000010010000:" + thirty + "\r\n000010010000: a:b \r\n" +
                                 "000010010000:" + longLine + "\r\n",
                             12);
    ASSERT_EQ(result.count, 3) << result.console;
    EXPECT_STREQ(result.table.entry[1].name, thirty.substr(0, 20).c_str());
    EXPECT_EQ(result.table.entry[1].nameLength, 20);
    // Only the colon right behind the bits divides the line; a later one belongs to the name, as
    // do spaces at either end.
    EXPECT_STREQ(result.table.entry[2].name, " a:b ");
    EXPECT_STREQ(result.table.entry[3].name, longLine.substr(0, 20).c_str());
}

// Names need not be unique: both entries stay, in the order of the file, each with its own bits.
TEST(LoadKeyCodeFile, KeepsKeysOfTheSameName) {
    LoadResult result = Load("dev\r\n000010010000:1\r\n100010010000:1\r\n", 12);
    ASSERT_EQ(result.count, 2);
    EXPECT_STREQ(result.table.entry[1].name, "1");
    EXPECT_STREQ(result.table.entry[2].name, "1");
    EXPECT_EQ(DigitsOf(result.table.entry[2].bits, 12), "100010010000");
}

// Whatever the bytes, the reader ends with a count or one of its messages and leaves every name
// it stored within bounds.
TEST(LoadKeyCodeFile, RandomBytesNeverCrashIt) {
    // The fixed seed gives the same files on every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    const int bitCounts[] = {12, 15, 20};
    // The space behind \x1a also ends the escape; an a or b directly behind it would be read as a
    // further hexadecimal digit.
    const char* alphabet = "01:\r\n\x1a ab";
    for (int round = 0; round < 300; ++round) {
        std::string contents;
        int length = static_cast<int>(random() % 600);
        for (int index = 0; index < length; ++index) {
            // Odd rounds use only characters of the format, so that some files get far into it.
            contents += round % 2 == 0 ? static_cast<char>(random() % 256)
                                       : alphabet[random() % std::strlen(alphabet)];
        }
        // The width changes every third round and the kind of bytes every second, so each width
        // meets both kinds, 50 rounds for each pair.
        int bitCount = bitCounts[round % 3];
        LoadResult result = Load(contents, bitCount);
        ASSERT_GE(result.count, -1);
        ASSERT_LE(result.count, KeyTableCapacity);
        // "file error" is not accepted here, because the file exists and can be opened.
        bool known = result.console.ends_with(" keys loaded\n") ||
                     result.console.ends_with("file format error\n") ||
                     result.console.ends_with("file too long\n");
        EXPECT_TRUE(known) << result.console;
        // After a failure the count is -1 and the loop does not run, so nothing is asked of a
        // table whose load failed.
        for (int entry = 1; entry <= result.count; ++entry) {
            const KeyCodeEntry& key = result.table.entry[entry];
            // An empty name is a format error, so a stored name has at least one character.
            ASSERT_GE(key.nameLength, 1);
            ASSERT_LE(key.nameLength, KeyNameCapacity);
            EXPECT_EQ(std::strlen(key.name), static_cast<size_t>(key.nameLength));
        }
    }
}

// A file, the width that the settings must hold after reading it, and the count the load must
// give.
struct BitCountCase {
    const char* what;
    std::string contents;
    int bitCount;
    int loaded;  // the load's result with that width
};

TEST(KeyCodeFileWidth, TakesTheWidthOfTheFirstKeyLine) {
    // Only 12, 15 and 20 are taken as widths. Anything else falls back to 12, and the line is then
    // judged by that: 16 bits become a format error. The first key line alone decides, so in the
    // file with 20 bits and then 12 the second line is the fault, and the width stays 20.
    const BitCountCase cases[] = {
        {"12 bits", "dev\r\n000010010000:power\r\n", 12, 1},
        {"15 bits", "dev\r\n" + KeyLine(15, 3, "a") + "\r\n", 15, 1},
        {"20 bits, then 12",
         "dev\r\n" + KeyLine(20, 3, "a") + "\r\n" + KeyLine(12, 3, "b") + "\r\n", 20, -1},
        {"20 bits with LF line ends", "dev\n" + KeyLine(20, 3, "a") + "\n", 20, 1},
        {"20 bits, last line without line end", "dev\r\n" + KeyLine(20, 3, "a"), 20, 1},
        {"16 bits", "dev\r\n" + KeyLine(16, 3, "a") + "\r\n", 12, -1},
        {"a digit 2 among 15", "dev\r\n200000000000000:a\r\n", 12, -1},
        {"no colon", "dev\r\n000000000000000\r\n", 12, -1},
        {"only the device line", "dev\r\n", 12, 0},
        {"empty file", "", 12, 0},
    };
    for (const BitCountCase& test : cases) {
        TempDir dir;
        std::string path = dir.Write("keys.sny", test.contents);
        StartTestPlatform(TestOptions());
        ResetIrSettings();
        irSettings.bitCount = 15;  // what an earlier load left must not count
        KeyTable table;
        // One reading gives both the width and the keys.
        EXPECT_EQ(LoadKeyCodeFile(LineOf(path), table, true), test.loaded) << test.what;
        EXPECT_EQ(irSettings.bitCount, test.bitCount) << test.what;
        StopPlatform();
    }
}

TEST(KeyCodeFileWidth, AMissingFileGivesTwelveAndFileError) {
    TempDir dir;
    StartTestPlatform(TestOptions());
    ResetIrSettings();
    KeyTable table;
    EXPECT_EQ(LoadKeyCodeFile(LineOf(dir.Path("missing.sny")), table, true), -1);
    // A file that cannot be opened has no key line to go by, so the width is 12, as it is for an
    // empty file.
    EXPECT_EQ(irSettings.bitCount, 12);
    EXPECT_EQ(CapturedConsole(), "file error\n");
    StopPlatform();
}

TEST(SaveKeyLine, WritesWhatTheReaderReadsBack) {
    TempDir dir;
    std::string path = dir.Path("learned.sny");
    // The two lines are the typed answers to the prompts for the file name and the device, in that
    // order.
    StartTestPlatform(TestOptions(path + "\nSony TV\n"));
    ResetIrSettings();
    irSettings.bitCount = 12;
    KeyCodeWriter writer{};
    ASSERT_TRUE(CreateKeyCodeFile(writer));
    EXPECT_EQ(writer.savedCount, 0);
    ASSERT_TRUE(SaveKeyLine(writer, PatternOf("000010010000"), LineOf("power")));
    ASSERT_TRUE(SaveKeyLine(writer, PatternOf("110000010000"), LineOf("volume up")));
    EXPECT_EQ(writer.savedCount, 2);
    // Closing reports how many keys were saved, and it comes before the file is read back.
    CloseKeyCodeFile(writer);
    // The typed answers do not appear in the captured text, so the two prompts and the first
    // message run together on one line.
    EXPECT_EQ(CapturedConsole(),
              "filename ? device ? saving 000010010000:power\nsaving 110000010000:volume up\n"
              "2 keys saved\n");
    // Cleared so that the comparison after the load sees only what the load has written.
    ClearCapturedConsole();
    // The writer ends each line with CR LF, the device line included, and puts no Ctrl-Z at the
    // end.
    EXPECT_EQ(ReadWholeFile(path), "Sony TV\r\n000010010000:power\r\n110000010000:volume up\r\n");

    KeyTable table{};
    EXPECT_EQ(LoadKeyCodeFile(LineOf(path), table), 2);
    EXPECT_EQ(CapturedConsole(), "device = Sony TV\n2 keys loaded\n");
    EXPECT_EQ(DigitsOf(table.entry[2].bits, 12), "110000010000");
    EXPECT_STREQ(table.entry[2].name, "volume up");
    StopPlatform();
}

TEST(CreateKeyCodeFile, RefusesANameItCannotCreate) {
    TempDir dir;
    // An empty name, a file in a folder that does not exist, and the folder itself.
    const std::string names[] = {"", dir.Path("no such directory/keys.sny"), dir.Path("")};
    for (const std::string& name : names) {
        StartTestPlatform(TestOptions(name + "\nSony TV\n"));
        ResetIrSettings();
        irSettings.bitCount = 12;
        KeyCodeWriter writer{};
        EXPECT_FALSE(CreateKeyCodeFile(writer)) << name;
        // The device is not asked for a file that does not exist.
        EXPECT_EQ(CapturedConsole(), "filename ? file error\n") << name;
        StopPlatform();
    }
}

TEST(CreateKeyCodeFile, ReportsADeviceLineThatCannotBeWritten) {
    // /dev/full can be opened but every write to it fails with "no space left". The file name is
    // therefore accepted and the device asked for, and the error comes only with the device line.
    StartTestPlatform(TestOptions("/dev/full\nSony TV\n"));
    ResetIrSettings();
    irSettings.bitCount = 12;
    KeyCodeWriter writer{};
    EXPECT_FALSE(CreateKeyCodeFile(writer));
    EXPECT_EQ(CapturedConsole(), "filename ? device ? file error\n");
    StopPlatform();
}

TEST(SaveKeyLine, ReportsALineThatCannotBeWritten) {
    StartTestPlatform(TestOptions());
    ResetIrSettings();
    irSettings.bitCount = 12;
    KeyCodeWriter writer{};
    // Opened directly, because CreateKeyCodeFile would already fail on its device line and
    // SaveKeyLine would never be reached. The 9 is the length of "/dev/full".
    ASSERT_TRUE(CreateTextFile("/dev/full", 9, writer.file));
    writer.savedCount = 0;
    EXPECT_FALSE(SaveKeyLine(writer, PatternOf("000010010000"), LineOf("power")));
    // A key counts only once its line has been written, so the total reported by the close stays
    // 0.
    EXPECT_EQ(writer.savedCount, 0);
    CloseKeyCodeFile(writer);
    // Nothing claims the key was saved.
    EXPECT_EQ(CapturedConsole(), "file error\n0 keys saved\n");
    StopPlatform();
}

TEST(SaveKeyLine, WritesLongNamesWholeAndEveryBitCount) {
    TempDir dir;
    // Far longer than the 20 characters the reader keeps: the writer must not cut the name, and
    // the reader must still accept the line.
    const std::string name(255, 'k');
    const std::string patterns[] = {"101010010000", "101010000001100", "01011000101101000111"};
    for (const std::string& digits : patterns) {
        // The number of digits goes into the name, giving keys12.sny, keys15.sny and keys20.sny.
        std::string path = dir.Path("keys" + std::to_string(digits.size()) + ".sny");
        // The second answer is empty, so the file begins with an empty device line, which the
        // reader accepts in that place although it refuses an empty line among the keys.
        StartTestPlatform(TestOptions(path + "\n\n"));
        ResetIrSettings();
        irSettings.bitCount = static_cast<int16_t>(digits.size());
        KeyCodeWriter writer{};
        ASSERT_TRUE(CreateKeyCodeFile(writer));
        ASSERT_TRUE(SaveKeyLine(writer, PatternOf(digits), LineOf(name)));
        CloseKeyCodeFile(writer);
        EXPECT_EQ(ReadWholeFile(path), "\r\n" + digits + ":" + name + "\r\n");
        ClearCapturedConsole();

        KeyTable table{};
        EXPECT_EQ(LoadKeyCodeFile(LineOf(path), table), 1);
        EXPECT_EQ(DigitsOf(table.entry[1].bits, static_cast<int>(digits.size())), digits);
        EXPECT_STREQ(table.entry[1].name, name.substr(0, 20).c_str());
        StopPlatform();
    }
}

}  // namespace

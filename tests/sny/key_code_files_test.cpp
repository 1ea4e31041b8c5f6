// Key-code files between the program and sny: what one of them takes, the other takes and reads
// alike (both binaries on the same files), and sny never writes a file the program would refuse
// or read differently.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sny/sny_files.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

using namespace std::string_literals;

// Neither key line carries a line end, so that each case can add its own kind or none.
const std::string Power = "101010010000:power";
const std::string VolumeUp = "010010010000:volume up";

// The lines are all the same key. Duplicates are not refused: the case with 100 of them expects
// 100 times "power", so the case with 101 fails for the count alone.
std::string Keys(int count) {
    std::string lines;
    for (int key = 0; key < count; ++key) {
        lines += Power + "\r\n";
    }
    return lines;
}

// One file and what both binaries must make of it. `names` counts only when the file loads and
// `refusal` only when it does not, but `device` is checked either way, because the program shows
// the device line before it refuses the keys. `contents` is a std::string so that it can hold a
// NUL.
struct AlikeCase {
    const char* what;
    std::string contents;
    bool loads;
    std::string device;              // as both show it
    std::vector<std::string> names;  // as both show them
    const char* refusal;             // the program's message when it does not load
};

// Each case is written to disk once and read by both binaries, so a difference can only come from
// how they read it. The program is judged by its device line and its closing message, sny by the
// table that `show` prints; both must end with the same status, 0 for a file that loads and 1 for
// one that does not.
TEST(KeyCodeFilesReadAlike, TheProgramAndSnyTakeAndRefuseEveryFileAlike) {
    // Some literals are built with care. "pow\x1a" and "er" stand apart because a hex escape runs
    // on through every hex digit, and the e would join it. The s suffix keeps the text after the
    // NUL. The long key line is 12 bits, a colon and 287 letters, 300 characters in all, of which
    // 20 letters of the name remain.
    const AlikeCase cases[] = {
        {"a DOS file ending in Ctrl-Z",
         "TV\r\n" + Power + "\r\n" + VolumeUp + "\r\n\x1a",
         true,
         "TV",
         {"power", "volume up"},
         ""},
        {"LF line ends",
         "TV\n" + Power + "\n" + VolumeUp + "\n",
         true,
         "TV",
         {"power", "volume up"},
         ""},
        {"CR line ends, the last line without",
         "TV\r" + Power + "\r" + VolumeUp,
         true,
         "TV",
         {"power", "volume up"},
         ""},
        {"a Ctrl-Z inside a key line",
         "TV\r\n101010010000:pow\x1a"
         "er\r\n" +
             VolumeUp,
         true,
         "TV",
         {"pow"},
         ""},
        {"a device line of 400 characters",
         std::string(400, 'd') + "\r\n" + Power,
         true,
         std::string(255, 'd'),
         {"power"},
         ""},
        {"a key line of 300 characters",
         "TV\r\n101010010000:" + std::string(287, 'n'),
         true,
         "TV",
         {std::string(20, 'n')},
         ""},
        {"an empty file", "", true, "", {}, ""},
        {"Escape, NUL and BEL from the file",
         "T\x1b[2JV\r\n101010010000:p\0w\x07r\r\n"s,
         true,
         "T^[[2JV",
         {"p^@w^Gr"},
         ""},
        {"100 keys", "TV\r\n" + Keys(100), true, "TV", std::vector<std::string>(100, "power"), ""},
        {"101 keys", "TV\r\n" + Keys(101), false, "TV", {}, "file too long"},
        {"LF CR is two line ends", "TV\n\r" + Power, false, "TV", {}, "file format error"},
        {"an empty line at the end",
         "TV\r\n" + Power + "\r\n\r\n",
         false,
         "TV",
         {},
         "file format error"},
        {"keys of two widths",
         "TV\r\n" + Power + "\r\n101010010000000:x\r\n",
         false,
         "TV",
         {},
         "file format error"},
        {"16 bits", "TV\r\n1010100100000000:x\r\n", false, "TV", {}, "file format error"},
    };
    const std::string sny = SNY_BINARY;
    for (const AlikeCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        std::string path = dir.Write("keys.sny", test.contents);

        ProgramResult program = RunRodaziro({"1", "1", path}, "\r");
        EXPECT_EQ(program.status, test.loads ? 0 : 1) << program.err;
        // The line ends on both sides make this a match of the whole line. Without the closing
        // one, 255 letters d would also be found in an uncut name of 400. An empty file still
        // shows the line, with nothing after the equals sign.
        EXPECT_NE(program.out.find("\ndevice = " + test.device + "\n"), std::string::npos)
            << program.out;
        // The line end put before this text in the search matters for the counts: "0 keys loaded"
        // alone would also be found inside "100 keys loaded".
        std::string ending = test.loads ? std::to_string(test.names.size()) + " keys loaded\n"
                                        : std::string(test.refusal) + "\n";
        EXPECT_NE(program.out.find("\n" + ending), std::string::npos) << program.out;

        ProgramResult shown = RunCommand({sny, "show", path}, "");
        EXPECT_EQ(shown.status, test.loads ? 0 : 1) << shown.err;
        // A refused file leaves no table to take apart. Standard output must stay empty, and the
        // message must start with the path; its wording after that is sny's own and is not
        // compared with the program's.
        if (!test.loads) {
            EXPECT_EQ(shown.out, "");
            EXPECT_EQ(shown.err.rfind("sny: " + path + ":", 0), 0u) << shown.err;
            continue;
        }
        std::string expected = test.device + "\n";
        // Finds the end of the second line, the table's heading, as the search starts just behind
        // the device line. The two ASSERTs below guard the row loop, which counts from this
        // position.
        size_t header = shown.out.find('\n', expected.size());
        ASSERT_EQ(shown.out.compare(0, expected.size(), expected), 0) << shown.out;
        ASSERT_NE(header, std::string::npos);
        std::vector<std::string> names;
        // Steps from line start to line start. With no keys the heading's line end is the last
        // character, so the loop does not run and `names` stays empty.
        for (size_t at = header + 1; at < shown.out.size(); at = shown.out.find('\n', at) + 1) {
            // The name's column is 21 wide; the bits follow.
            std::string row = shown.out.substr(at, 21);
            // Cuts the padding: for "power" the last character that is no blank is at 4, so 5
            // characters are kept. An all-blank column gives npos, and npos + 1 is 0, which leaves
            // an empty name. A name of the full 20 characters still has one blank behind it.
            names.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        }
        EXPECT_EQ(names, test.names);
    }
}

// Builds a file in memory without checking anything, so that the cases can hold what no valid file
// may. All keys get the same bits, a 1 in the first position (positions count from 1), so that
// cases differ only in device, names, width and number of keys.
SnyFile Remote(const std::string& device, const std::vector<std::string>& names,
               int bitCount = 12) {
    SnyFile file;
    file.device = device;
    file.bitCount = bitCount;
    for (const std::string& name : names) {
        SnyKey key{name, {}};
        key.bits.bit[1] = 1;
        file.keys.push_back(key);
    }
    return file;
}

// The one place sny writes a .sny judges the text by the program's own reading of it.
TEST(SnyFileWriting, RefusesWhatTheProgramWouldReadDifferently) {
    // Names at the limit, 255 for a device and 20 for a key, stand beside names one character
    // longer, so a limit that moves either way fails a row. The control characters would change
    // the meaning on reading: "tv\x1aremote" would come back as "tv", and "po\rwer" would fall
    // into two lines.
    const struct {
        const char* what;
        SnyFile file;
        const char* reason;  // "" when it is written
    } cases[] = {
        {"plain keys", Remote("TV", {"power", "volume up", std::string(20, 'n')}), ""},
        {"no keys", Remote("TV", {}), ""},
        {"a device of 255 characters", Remote(std::string(255, 'd'), {"power"}), ""},
        {"Escape and NUL, which the program keeps", Remote("T\x1bV"s, {"p\0w"s}), ""},
        {"a Ctrl-Z in the device name", Remote("tv\x1aremote", {"power"}), "Ctrl-Z"},
        {"a Ctrl-Z at the end of a name", Remote("TV", {"power", "stop\x1a"}), "Ctrl-Z"},
        {"a CR in a name", Remote("TV", {"po\rwer"}), "line end"},
        {"an LF in the device name", Remote("T\nV", {"power"}), "line end"},
        {"a device of 256 characters", Remote(std::string(256, 'd'), {"power"}),
         "has 256 characters; the program reads 255"},
        {"a name of 21 characters", Remote("TV", {std::string(21, 'n')}),
         "has 21 characters; the program reads 20"},
        {"an empty name", Remote("TV", {""}), "no name after the colon"},
        {"13 bits", Remote("TV", {"power"}, 13), "13 bits before the colon"},
        {"101 keys", Remote("TV", std::vector<std::string>(101, "power")), "more than 100 keys"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        std::string text;
        std::string reason;
        bool written = FormatSnyFile(test.file, text, reason);
        EXPECT_EQ(written, std::string(test.reason).empty()) << reason;
        // `reason` only has to contain the given part. For a row that is written the part is "",
        // which is found in any text, so there the check above decides alone.
        EXPECT_NE(reason.find(test.reason), std::string::npos) << reason;
        if (written) {
            // What is written reads back, through the reader sny and the program share, whole.
            TempDir dir;
            SnyFile back;
            std::string error;
            ASSERT_TRUE(ReadSnyFile(dir.Write("back.sny", text), back, error)) << error;
            EXPECT_EQ(back.device, test.file.device);
            // Has to stop the test when it fails: the loop below uses one index for both lists.
            ASSERT_EQ(back.keys.size(), test.file.keys.size());
            for (size_t index = 0; index < back.keys.size(); ++index) {
                EXPECT_EQ(back.keys[index].name, test.file.keys[index].name);
                // Each side is written out at its own width, so a bit count that changed on the
                // way shows as well as a changed bit.
                EXPECT_EQ(BitDigits(back.keys[index].bits, back.bitCount),
                          BitDigits(test.file.keys[index].bits, test.file.bitCount));
            }
        }
    }
}

TEST(SnyImport, WritesNothingThatTheProgramWouldReadDifferently) {
    TempDir dir;
    // Everything behind the name line, shared by both remotes, so that only the name decides
    // between refusal and import. 0xA90 in 12 bits is 1010 1001 0000, the same code as `Power`.
    const std::string codes =
        "  bits 12\n  flags SPACE_ENC\n  header 2400 600\n  one 1200 600\n  zero 600 600\n"
        "  begin codes\n    power 0xA90\n  end codes\nend remote\n";
    std::string longName =
        dir.Write("long.conf", "begin remote\n  name " + std::string(300, 'r') + "\n" + codes);
    ProgramResult refused = RunCommand({SNY_BINARY, "import", "--from", "lircd", longName}, "");
    EXPECT_EQ(refused.status, 1);
    // Import writes the key-code file to standard output, so a refusal must leave it empty:
    // otherwise a redirected file would hold a part of the keys.
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("has 300 characters; the program reads 255"), std::string::npos)
        << refused.err;

    // What it does write, the program loads with the same keys.
    std::string plain = dir.Write("plain.conf", "begin remote\n  name tv\n" + codes);
    ProgramResult imported = RunCommand({SNY_BINARY, "import", "--from", "lircd", plain}, "");
    // Ends the test on failure, because the output is the very file that the program loads next.
    ASSERT_EQ(imported.status, 0) << imported.err;
    ProgramResult loaded = RunRodaziro({"1", "1", dir.Write("tv.sny", imported.out)}, "\r");
    EXPECT_EQ(loaded.status, 0);
    // The count follows the device line directly, so one search checks the name, the number of
    // keys and that no message comes between them.
    EXPECT_NE(loaded.out.find("\ndevice = tv\n1 keys loaded\n"), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("a:power"), std::string::npos) << loaded.out;
}

}  // namespace

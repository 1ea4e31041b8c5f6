// sny's command line as a user meets it: help and version, the exit status for a bad command
// line (2) and for bad input (1, the message naming file:line), show and scene.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

// Runs the sny binary as a separate process and checks its exit status, standard output and
// standard error. Sny puts the binary's path before the arguments and hands both to RunCommand;
// Example gives the path of a shipped file, and files a test makes itself go into a TempDir.
// Several tests feed one run into the next: a scene made by sny goes back through sny decode,
// where DecodedBits picks out the bits, or into the rodaziro binary as the signal it receives.
std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

ProgramResult Sny(const std::vector<std::string>& arguments, const std::string& folder = "") {
    std::vector<std::string> command = {std::string(SNY_BINARY)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, folder);
}

TEST(SnyCommand, HelpAndVersionAsLinuxToolsHaveThem) {
    ProgramResult help = Sny({"--help"});
    EXPECT_EQ(help.status, 0);
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means "starts with". The same test is used below for messages on standard error.
    EXPECT_EQ(help.out.rfind("usage: sny show FILE.sny\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    // Asking for help wins over the missing --to and file that would otherwise make this export a
    // bad command line.
    EXPECT_EQ(Sny({"export", "-h"}).out, help.out);
    ProgramResult version = Sny({"--version"});
    EXPECT_EQ(version.status, 0);
    // The project's version, as rodaziro gives it.
    EXPECT_EQ(version.out, std::string("sny (RODAZIRO) ") + RODAZIRO_PROJECT_VERSION + "\n");
}

TEST(SnyCommand, BadCommandLineEndsWithStatusTwoAndTheUsage) {
    std::string tv = Example("tv.sny");
    // A row that names a file uses the real tv.sny, so a status of 1 for unreadable input cannot
    // be mistaken for the 2 expected here. Numbers sit just outside what is taken, such as 0 and
    // 101 for --count or -1 and 4 for --level. An option of another command is as wrong as an
    // unknown one: --frames, which scene takes, is refused for send.
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"frobnicate", tv},
        {"show"},
        {"show", tv, tv},
        {"show", "--to", "lircd", tv},
        {"export", tv},
        {"export", "--to", "nec", tv},
        {"export", "--to"},
        {"import", "--from", "irctl", tv},
        {"import", "--from=scene", tv},
        {"decode", "--bogus", tv},
        {"decode", "--split"},
        {"scene", tv},
        {"scene", "--frames", "0", tv, "power"},
        {"scene", "--frames=x", tv, "power"},
        {"scene", "--jitter", "9", tv, "power"},
        {"scene", "--pause", "-1", tv, "power"},
        {"send"},
        {"send", tv},
        {"send", "--count", "0", tv, "power"},
        {"send", "--count", "101", tv, "power"},
        {"send", "--count", "3x", tv, "power"},
        {"send", "--port", "0", tv, "power"},
        {"send", "--port", "5", tv, "power"},
        {"send", "--level", "-1", tv, "power"},
        {"send", "--level", "4", tv, "power"},
        {"send", "--verbose=yes", tv, "power"},
        {"send", "--frames", "2", tv, "power"},
        {"scene", "--count", "2", tv, "power"},
        {"devices", tv},
        {"devices", "--port", "1"},
    };
    for (const auto& arguments : commands) {
        ProgramResult result = Sny(arguments);
        // The row's words are joined for the failure text, since every row fails at the same
        // source lines and could not be told apart otherwise.
        std::string shown;
        for (const std::string& word : arguments) {
            shown += word + " ";
        }
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.err.rfind("sny: ", 0), 0u) << shown << result.err;
        EXPECT_NE(result.err.find("usage: sny"), std::string::npos) << shown;
        // The usage goes to standard error here, unlike after --help, so a pipe reading standard
        // output gets nothing from a mistaken command.
        EXPECT_EQ(result.out, "") << shown;
    }
}

// getopt_long's conventions: options among the operands, "--" ends them, --name=value and
// unambiguous abbreviations; a bad value is quoted cut, as the scene reader cuts it.
TEST(SnyCommand, OptionsFollowGetoptConventions) {
    TempDir dir;
    std::string tv = Example("tv.sny");
    // The same key-code file under a name that begins with a dash: after "--" it is an operand,
    // without it the word is read as the short option -t.
    dir.Write("-tv.sny", ReadWholeFile(tv));
    // Made once before the loop, because the decode rows and the split at the end all name this
    // scene.
    std::string scene = dir.Write("power.scene", Sny({"scene", tv, "power"}).out);
    // Long enough that quoting it whole would break the 2000 byte limit checked below. The quoted
    // part is 40 characters of the word as typed: for "--" and 100000 x the message shows the two
    // dashes, 38 x and a length of 100002.
    const std::string huge(100000, 'x');
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // a part of standard output
        std::string err;  // a part of standard error
    } cases[] = {
        {{"show", "--", "-tv.sny"}, 0, "Sony TV (12 bits, device 1)\n", ""},
        {{"show", "-tv.sny"}, 2, "", "unknown option '-t' for show"},
        {{"scene", "tv.sny", "power", "--frames", "2"}, 0, "# power: 101010010000\n", ""},
        {{"scene", "--fr=2", "tv.sny", "power"}, 0, "--frames 2 ", ""},
        {{"scene", "tv.sny", "--", "--frames"}, 1, "", "no key '--frames' in tv.sny"},
        {{"decode", "--irctl=yes", "power.scene"}, 2, "", "--irctl takes no value"},
        {{"decode", "--irctl", "--split", "frames", "power.scene"},
         2,
         "",
         "--irctl and --split do not go together"},
        {{"decode", "power.scene", "--split"}, 2, "", "--split needs a folder"},
        {{"decode", "--split=", "power.scene"}, 2, "", "--split needs a folder, not ''"},
        {{"scene", "--frames", huge, "tv.sny", "power"},
         2,
         "",
         "--frames needs 1 to 100, not '" + huge.substr(0, 40) + "...' (100000 characters)"},
        {{"scene", "--" + huge, "tv.sny", "power"},
         2,
         "",
         "unknown option '--" + huge.substr(0, 38) + "...' (100002 characters) for scene"},
        {{huge}, 2, "", "unknown command '" + huge.substr(0, 40) + "...' (100000 characters)"},
        {{"export", "--to", huge, "tv.sny"}, 2, "", "(100000 characters) (one of: "},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& word : c.arguments) {
            shown += word.substr(0, 50) + " ";
        }
        SCOPED_TRACE(shown);
        std::vector<std::string> command = {std::string(SNY_BINARY)};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        // The rows name tv.sny and power.scene without a folder, so the files have to lie in the
        // folder handed to RunCommand as the second argument. Messages then show the short name,
        // as in "no key '--frames' in tv.sny".
        dir.Write("tv.sny", ReadWholeFile(tv));
        ProgramResult result = RunCommand(command, dir.Path(""));
        EXPECT_EQ(result.status, c.status) << result.err;
        // An empty expected part is found at position 0 of every string, so a row with "" leaves
        // that stream unchecked.
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        EXPECT_LT(result.err.size(), 2000u) << "a bad value is never written whole";
    }
    // The split with --split=DIR wrote its one file for the one frame decoded.
    ProgramResult split =
        RunCommand({std::string(SNY_BINARY), "decode", "--split=" + dir.Path("frames"), scene}, "");
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_NE(ReadWholeFile(dir.Path("frames/message-004.txt")), "");
}

TEST(SnyCommand, AWrongFormatIsAnsweredWithEveryFormatTheCommandTakes) {
    // The two lists differ by irctl, which can be written but not read; that is why the second row
    // can use it as a wrong format for import.
    const struct {
        std::vector<std::string> arguments;
        std::string formats;
    } cases[] = {
        {{"export", "--to", "nec", Example("tv.sny")},
         "(one of: lircd flipper pronto irctl keymap)"},
        {{"import", "--from", "irctl", Example("tv.sny")}, "(one of: lircd flipper pronto keymap)"},
    };
    for (const auto& each : cases) {
        ProgramResult result = Sny(each.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(each.formats), std::string::npos) << result.err;
    }
}

TEST(SnyCommand, BadKeyCodeFileIsNamedByFileAndLine) {
    TempDir dir;
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"dev\n101010010000\n", ":2: "},
        {"dev\n10101001000:eleven\n", ":2: "},
        {"dev\n101010010000:power\n010010010000000:mixed\n", ":3: "},
        {"dev\n10101001000x:power\n", ":2: "},
        {"dev\n101010010000:power\n\n", ":3: "},
        {"dev\n101010010000:\n", ":2: "},
    };
    for (const auto& c : cases) {
        std::string path = dir.Write("bad.sny", c.text);
        // Both commands must refuse the file alike, so the check cannot depend on what is done
        // with the keys afterwards. Without --to, export would stop with status 2 before the file
        // mattered.
        for (const char* command : {"show", "export"}) {
            std::vector<std::string> arguments = {command};
            if (std::string(command) == "export") {
                arguments.insert(arguments.end(), {"--to", "lircd"});
            }
            arguments.push_back(path);
            ProgramResult result = Sny(arguments);
            EXPECT_EQ(result.status, 1) << c.text;
            EXPECT_EQ(result.err.rfind("sny: " + path + c.where, 0), 0u) << c.text << result.err;
            EXPECT_EQ(result.out, "");
        }
    }
    // Files that cannot be read at all name the file and the reason.
    for (const std::string& path : {dir.Path("absent.sny"), dir.Path("")}) {
        // The second path is the temporary folder itself, which exists but cannot be read as a
        // file. No line number is expected, as no line was reached.
        ProgramResult result = Sny({"show", path});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("'" + path + "'"), std::string::npos) << result.err;
    }
}

TEST(SnyCommand, ShowGivesEveryNotationOfEachKey) {
    ProgramResult result = Sny({"show", Example("tv.sny")});
    ASSERT_EQ(result.status, 0) << result.err;
    // Device 1 command 21: 0xA90 in LIRC, sony12:0x10015 for ir-ctl, Flipper SIRC 0x01/0x15.
    std::regex power("\npower +101010010000 +sony12:0x10015 +1 +21 +0xA90 +SIRC +0x01 +0x15\n");
    // Columns are matched with " +", so a change of column width does not fail the test, while the
    // order of the notations is fixed. The bits run lowest first: 1010100 is 1 + 4 + 16 = 21 and
    // 10000 is device 1.
    EXPECT_TRUE(std::regex_search(result.out, power)) << result.out;
    EXPECT_EQ(result.out.rfind("Sony TV (12 bits, device 1)\n", 0), 0u);
    ProgramResult twenty = Sny({"show", Example("blu-ray.sny")});
    // The 20-bit code splits into 7, 5 and 8 bits, lowest first: 26, 26 and 226. The Flipper
    // address holds the last two together, 26 + 226 * 32 = 7258 = 0x1C5A.
    std::regex play(
        "\nplay +01011000101101000111 +sony20:0x1AE21A +26\\.226 +26 +0x58B47 +SIRC20 "
        "+0x1C5A +0x1A\n");
    EXPECT_TRUE(std::regex_search(twenty.out, play)) << twenty.out;
}

// The bits of each message sny decode finds, in order.
std::vector<std::string> DecodedBits(const std::string& path) {
    ProgramResult result = Sny({"decode", path});
    // An ASSERT macro needs a function that returns void, so a failed run is only recorded here
    // and the caller still gets whatever lines were printed.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> bits;
    // A message line is a number, blanks, the bits and a blank. The leading line end keeps the
    // match at the start of a line, and so the first line of the output can never count.
    std::regex line("\n[0-9]+ +([01]+) ");
    for (auto match = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         match != std::sregex_iterator(); ++match) {
        bits.push_back((*match)[1]);
    }
    return bits;
}

TEST(SnyCommand, ScenePressesTheKeysNamed) {
    TempDir dir;
    const struct {
        std::vector<std::string> options;
        std::string file;
        std::vector<std::string> keys;
        std::vector<std::string> bits;
        // How often each key's bits must be decoded. Without --frames a key gives 4, so the first
        // row expects eight messages: four of power, then four of volume up.
        int frames;
    } cases[] = {
        {{}, "tv.sny", {"power", "volume up"}, {"101010010000", "010010010000"}, 4},
        {{"--frames", "2", "--jitter", "5"}, "av-receiver.sny", {"muting"}, {"001010000001100"}, 2},
        {{"--jitter=8"},
         "blu-ray.sny",
         {"stop", "9"},
         {"00011000101101000111", "00010000101101000111"},
         4},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"scene"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(Example(c.file));
        arguments.insert(arguments.end(), c.keys.begin(), c.keys.end());
        ProgramResult result = Sny(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> expected;
        for (const std::string& bits : c.bits) {
            expected.insert(expected.end(), c.frames, bits);
        }
        EXPECT_EQ(DecodedBits(dir.Write("scene", result.out)), expected) << result.out;
    }
    // One good key before the unknown one shows that all names are looked up before anything is
    // written.
    ProgramResult unknown = Sny({"scene", Example("tv.sny"), "power", "eject"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("'eject'"), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.out, "");
}

TEST(SnyCommand, KeyLearningOnASnySceneSavesTheKeysBits) {
    const struct {
        const char* file;
        const char* key;
        const char* bits;
        int bitCount;
    } cases[] = {{"tv.sny", "power", "101010010000", 12},
                 {"av-receiver.sny", "muting", "001010000001100", 15},
                 {"blu-ray.sny", "stop", "00011000101101000111", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new folder for each case, so that learned.sny cannot be left over from the case
        // before.
        TempDir dir;
        ProgramResult scene = Sny({"scene", "--jitter", "5", Example(c.file), c.key});
        ASSERT_EQ(scene.status, 0) << scene.err;
        // What the user at the keyboard adds: Enter to save, then quit learning and the program.
        std::string keys =
            "space 300000\nkey \\r\nspace 100000\nkey \\ry\\r\n"
            "space 100000\nkey 0\\r\n";
        std::string learned = dir.Path("learned.sny");
        ProgramResult run = RunCommand(
            {RODAZIRO_BINARY}, "",
            "1\r1\r1\r" + std::to_string(c.bitCount) + "\r6\r" + learned + "\rdev\r" + c.key + "\r",
            {{"RODAZIRO_SIM_RX", dir.Write("s.scene", scene.out + keys)}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadWholeFile(learned), std::string("dev\r\n") + c.bits + ":" + c.key + "\r\n")
            << run.out;
    }
}

TEST(SnyCommand, ShippedScenesAreWhatSnyMakes) {
    const struct {
        std::string scene;
        std::vector<std::string> arguments;
    } cases[] = {
        {"tv-power.scene", {"scene", Example("tv.sny"), "power", "volume up"}},
        {"blu-ray-play.scene",
         {"scene", "--jitter", "5", Example("blu-ray.sny"), "play", "pause", "stop"}},
    };
    for (const auto& c : cases) {
        // Compared byte for byte, so --jitter has to give the same output on every run, and a
        // change to what scene writes needs these example files made again.
        ProgramResult result = Sny(c.arguments);
        EXPECT_EQ(result.out, ReadWholeFile(Example(c.scene))) << c.scene;
    }
    // The one from real captures holds every bit count, and every full frame decodes.
    std::vector<std::string> bits = DecodedBits(Example("real-remote.scene"));
    std::vector<std::string> expected = {
        "101010010000",    "101010010000",    "010010010000",         "010010010000",
        "010010010000",    "010010010000",    "010010010000",         "010010010000",
        "110011000001001", "110011000001001", "11010100101110010010", "11010100101110010010",
    };
    EXPECT_EQ(bits, expected);
}

}  // namespace

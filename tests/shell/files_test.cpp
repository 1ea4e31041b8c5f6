// The user's files under hostile circumstances, run as a user runs the program: standard streams
// closed, a disk that fills, files that cannot be read or never end.

#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile_run.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

const std::string SetUpAnswers = "1\n1\n1\n12\n";

// The code generator sends the all-zero pattern and saves it as "power"; then the input ends.
std::string GeneratorSession(const std::string& keyFile) {
    return SetUpAnswers + "8\n" + keyFile + "\ndev\n\n\npower\n";
}

// Every line of a recording is an item of the pulse/space text.
bool IsRecording(const std::string& text) {
    static const std::regex item("((pulse|space) [0-9]+\n)+");
    return std::regex_match(text, item);
}

TEST(ClosedStreams, ConsoleTextNeverReachesTheUsersFiles) {
    const struct {
        const char* what;
        RunCircumstances circumstances;
        bool sessionRuns;  // false: without standard input the program ends at its first question
    } cases[] = {
        {"stdout closed", {.outputClosed = true}, true},
        {"stderr closed", {.errorClosed = true}, true},
        {"stdout and stderr closed", {.outputClosed = true, .errorClosed = true}, true},
        {"stdin closed", {.inputClosed = true}, false},
        {"all closed", {.inputClosed = true, .outputClosed = true, .errorClosed = true}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string keyFile = dir.Path("made.sny");
        std::string recording = dir.Path("sent.txt");
        ProgramResult run = RunRodaziroIn(c.circumstances, {}, GeneratorSession(keyFile),
                                          {{"RODAZIRO_SIM_TX", recording}});
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        std::string sent = ReadWholeFile(recording);
        if (c.sessionRuns) {
            EXPECT_EQ(ReadWholeFile(keyFile), "dev\r\n000000000000:power\r\n") << c.what;
            EXPECT_TRUE(IsRecording(sent)) << c.what << ":\n" << sent;
        } else {
            EXPECT_EQ(sent, "") << c.what;
        }
        if (!c.circumstances.outputClosed) {
            EXPECT_NE(run.out.find("QUIVO"), std::string::npos) << c.what;
        }
    }
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

// The light of one Sony message of these bits, as scene lines.
std::string SonyFrame(const std::string& digits) {
    std::string lines = "pulse 2400\n";
    for (char digit : digits) {
        lines += "space 600\npulse " + std::string(digit == '1' ? "1200" : "600") + "\n";
    }
    return lines;
}

// Where a file of complete units may end: its start, the end of each unit, its end. A unit
// begins at each line that starts with unitStart (every line when it is empty).
std::set<size_t> UnitEnds(const std::string& file, const std::string& unitStart) {
    std::set<size_t> ends = {0, file.size()};
    for (size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at + 1)) {
        if (file.compare(at + 2, unitStart.size(), unitStart) == 0) {
            ends.insert(at + 2);
        }
    }
    return ends;
}

struct FullDiskSession {
    const char* what;
    std::string input;
    Environment environment;
    std::string unitStart;    // what begins each whole unit of the file
    std::string savedReport;  // the console's word for one unit saved
};

// Runs a session once without a limit, then with the file cut short around every place where a
// unit ends. Each time the file must hold exactly the units reported saved, all of them whole,
// and say "file error" when it could not hold them all.
void CheckFullDisk(const FullDiskSession& session, const std::string& file) {
    ProgramResult whole = RunRodaziro({}, session.input, session.environment);
    ASSERT_EQ(whole.status, 0) << session.what << "\n" << whole.err;
    std::string reference = ReadWholeFile(file);
    std::set<size_t> ends = UnitEnds(reference, session.unitStart);
    ASSERT_GE(ends.size(), 4u) << session.what << ": a header and at least two units\n"
                               << reference;
    std::set<long long> limits;
    for (size_t end : ends) {
        for (long long near : {-2, -1, 0, 1}) {
            limits.insert(std::max(0LL, static_cast<long long>(end) + near));
        }
    }
    for (long long limit : limits) {
        RunCircumstances fullDisk;
        fullDisk.fileSizeLimit = limit;
        ProgramResult run = RunRodaziroIn(fullDisk, {}, session.input, session.environment);
        std::string contents = ReadWholeFile(file);
        size_t kept = *std::prev(ends.upper_bound(static_cast<size_t>(limit)));
        EXPECT_EQ(contents, reference.substr(0, kept)) << session.what << ", limit " << limit;
        bool complete = static_cast<size_t>(limit) >= reference.size();
        EXPECT_EQ(run.out.find("file error\n") != std::string::npos, !complete)
            << session.what << ", limit " << limit;
        if (!complete) {
            EXPECT_NE(run.err.find("File too large"), std::string::npos)
                << session.what << ", limit " << limit << ":\n"
                << run.err;
        }
        size_t units = kept == 0 ? 0 : UnitEnds(contents, session.unitStart).size() - 2;
        EXPECT_EQ(Occurrences(run.out, session.savedReport), units)
            << session.what << ", limit " << limit << ":\n"
            << run.out;
    }
}

TEST(FullDisk, KeyCodeFileKeepsTheKeysReportedSavedAndLoads) {
    TempDir dir;
    std::string file = dir.Path("made.sny");
    // Five keys, each pattern counted up once (m) before it is saved.
    std::string input = SetUpAnswers + "8\n" + file + "\ndev\n";
    for (int key = 1; key <= 5; ++key) {
        input += "\nm\nkey" + std::to_string(key) + "\n";
    }
    CheckFullDisk({"key-code file", input, {}, "", "saving "}, file);

    // What a cut left loads: every key line of it.
    RunCircumstances fullDisk;
    fullDisk.fileSizeLimit = 30;  // the device line and one key, the second cut
    RunRodaziroIn(fullDisk, {}, input);
    ProgramResult load = RunRodaziro({"1", "1", file}, "");
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_NE(load.out.find("device = dev\n1 keys loaded\n"), std::string::npos) << load.out;
}

TEST(FullDisk, RawTimingFileKeepsWholeRecords) {
    TempDir dir;
    std::string file = dir.Path("raw.txt");
    // Three keys of one message each; the scene sends the light and presses the keys.
    std::string scene = "space 1000000\n";
    for (int key = 1; key <= 3; ++key) {
        scene += SonyFrame("101010010000") + "space 100000\nkey \\r\nspace 100000\n";
        scene += key < 3 ? "key key" + std::to_string(key + 1) + "\\r\n" : "key \\r\nkey y\\r\n";
        scene += "space 100000\n";
    }
    std::string input = SetUpAnswers + "4\n" + file + "\ndev\nkey1\n";
    CheckFullDisk({"raw timing file",
                   input,
                   {{"RODAZIRO_SIM_RX", dir.Write("keys.scene", scene)}},
                   ".button\r\n",
                   " messages written\n"},
                  file);
}

// The keypad of the command-line start, its power key (a) pressed twice by a scene.
const std::vector<std::string> KeypadArguments = {"1", "1",
                                                  std::string(RODAZIRO_EXAMPLES) + "/tv.sny"};
const char* const KeypadScene = "space 1000000\nkey a\nspace 1000000\nkey a\n";

TEST(RecordingFailure, IsSaidOnceAndEndsTheRunWithStatusOne) {
    TempDir dir;
    Environment environment = {{"RODAZIRO_SIM_RX", dir.Write("press.scene", KeypadScene)},
                               {"RODAZIRO_SIM_TX", dir.Path("sent.txt")}};
    ProgramResult whole = RunRodaziro(KeypadArguments, "", environment);
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string reference = ReadWholeFile(dir.Path("sent.txt"));
    ASSERT_GT(reference.size(), 1000u);
    ASSERT_EQ(whole.err.find("cannot write"), std::string::npos) << whole.err;

    for (long long limit : {0LL, 1LL, 15LL, 500LL, static_cast<long long>(reference.size()) - 1}) {
        RunCircumstances fullDisk;
        fullDisk.fileSizeLimit = limit;
        ProgramResult run = RunRodaziroIn(fullDisk, KeypadArguments, "", environment);
        EXPECT_EQ(run.status, 1) << "limit " << limit;
        EXPECT_EQ(Occurrences(run.err, "cannot write the recording"), 1u)
            << "limit " << limit << ":\n"
            << run.err;
        EXPECT_NE(run.err.find("'" + dir.Path("sent.txt") + "': File too large"), std::string::npos)
            << "limit " << limit << ":\n"
            << run.err;
        // Only whole lines stay, as many as fitted.
        std::string sent = ReadWholeFile(dir.Path("sent.txt"));
        size_t lastLineEnd =
            limit == 0 ? std::string::npos : reference.rfind('\n', static_cast<size_t>(limit) - 1);
        size_t fitted = lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1;
        EXPECT_EQ(sent, reference.substr(0, fitted)) << "limit " << limit;
        // The keypad itself went on: the keys were sent.
        EXPECT_EQ(run.out, whole.out) << "limit " << limit;
    }

    environment.back().second = "/dev/full";
    ProgramResult full = RunRodaziro(KeypadArguments, "", environment);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(
        Occurrences(full.err, "cannot write the recording '/dev/full': No space left on device\n"),
        1u)
        << full.err;
}

bool HasControlCharacter(const std::string& text, const std::string& allowed) {
    for (unsigned char c : text) {
        if ((c < ' ' || c == 0x7F || (c >= 0x80 && c <= 0x9F)) &&
            allowed.find(static_cast<char>(c)) == std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(HostileText, ReachesTheTerminalVisibleWhileTheFilesKeepTheirBytes) {
    TempDir dir;
    // A cursor position query, a window title, a clipboard write, a C1 CSI in UTF-8 and raw.
    const std::string device = "TV\x1b[6n\x1b]0;owned\x07\x1b]52;c;eA==\x07";
    const std::string name =
        "pow\xc2\x9b"
        "6n\x9b"
        "6n\x7f";
    std::string keys = dir.Write("hostile.sny", device + "\r\n101010010000:" + name + "\r\n");
    ProgramResult load = RunRodaziro({"1", "1", keys}, "", {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_NE(load.out.find("device = TV^[[6n^[]0;owned^G^[]52;c;eA==^G\n"), std::string::npos)
        << load.out;
    // Of the name, what fits in the table's 16 columns.
    EXPECT_NE(load.out.find("a:pow\xc2\\x9b6n\\x9b6n  \n<ret> to quit"), std::string::npos)
        << load.out;
    // The quiet keypad's own "\b \b" is the only control the program writes there.
    EXPECT_FALSE(HasControlCharacter(load.out, "\n\b")) << load.out;

    // The user's own answer: a name typed at the code generator, echoed on saving, kept whole.
    std::string made = dir.Path("made.sny");
    const std::string typed = "a\x1b[2Jb\x1b]0;x\x07";
    ProgramResult generator =
        RunRodaziro({}, SetUpAnswers + "8\n" + made + "\ndev\n\n\n" + typed + "\n");
    EXPECT_NE(generator.out.find("saving 000000000000:a^[[2Jb^[]0;x^G\n"), std::string::npos)
        << generator.out;
    EXPECT_FALSE(HasControlCharacter(generator.out, "\n")) << generator.out;
    EXPECT_EQ(ReadWholeFile(made), "dev\r\n000000000000:" + typed + "\r\n");

    // A file name in a report on standard error.
    const std::string missing = dir.Path("gone\x1b]0;x\x07.sny");
    ProgramResult report = RunRodaziro({"1", "1", missing}, "");
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(report.err.find("gone^[]0;x^G.sny"), std::string::npos) << report.err;
    EXPECT_FALSE(HasControlCharacter(report.err, "\n")) << report.err;
}

TEST(CommandLineKeyFile, IsReadOnceSoThatAPipeLoadsWithItsWidth) {
    const struct {
        const char* file;
        size_t bits;
    } cases[] = {{"tv.sny", 12}, {"av-receiver.sny", 15}, {"blu-ray.sny", 20}};
    for (const auto& c : cases) {
        TempDir dir;
        std::string keys = ReadWholeFile(Example(c.file));
        // The key-code file comes through a pipe, as from "<(cat tv.sny)"; a scene presses the
        // first key, a.
        std::string scene = dir.Write("press.scene", "space 1000000\nkey a\n");
        RunCircumstances piped;
        piped.inputPiped = true;
        ProgramResult run =
            RunRodaziroIn(piped, {"1", "1", "/dev/stdin"}, keys,
                          {{"RODAZIRO_SIM_RX", scene}, {"RODAZIRO_SIM_TX", dir.Path("sent.txt")}});
        EXPECT_EQ(run.status, 0) << c.file << "\n" << run.err;
        size_t keyLines = Occurrences(keys, "\r\n") - 1;
        EXPECT_NE(run.out.find("\n" + std::to_string(keyLines) + " keys loaded\n"),
                  std::string::npos)
            << c.file << ":\n"
            << run.out;
        // Three frames of a header and the file's width of bits.
        EXPECT_EQ(Occurrences(ReadWholeFile(dir.Path("sent.txt")), "pulse "), 3 * (1 + c.bits))
            << c.file;
    }
}

TEST(KeyFileReadError, IsAFileErrorWithTheReason) {
    const std::string unreadable = "/proc/self/mem";  // opens, and its first read fails
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        size_t menus;  // how often the menu was shown: a failed load returns to it
    } cases[] = {
        {"command line", {"1", "1", unreadable}, "", 1, 0},
        {"menu 7", {}, SetUpAnswers + "7\n" + unreadable + "\n0\n", 0, 2},
        {"menu 9", {}, SetUpAnswers + "9\n" + unreadable + "\n0\n", 0, 2},
    };
    for (const auto& c : cases) {
        ProgramResult run = RunRodaziro(c.arguments, c.input);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_NE(run.out.find("file error\n"), std::string::npos) << c.what << ":\n" << run.out;
        EXPECT_EQ(run.out.find("keys loaded"), std::string::npos) << c.what;
        EXPECT_EQ(run.out.find("device = "), std::string::npos) << c.what;
        EXPECT_EQ(Occurrences(run.out, "0=quit\n"), c.menus) << c.what;
        EXPECT_NE(run.err.find("cannot read '" + unreadable + "': Input/output error"),
                  std::string::npos)
            << c.what << ":\n"
            << run.err;
    }
}

TEST(EndlessKeyFile, GivesWayToSignals) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
        const char* awaited;
    } cases[] = {
        {"command line", {"1", "1", "/dev/zero"}, "", "system timing: "},
        {"menu 7", {}, SetUpAnswers + "7\n/dev/zero\n", "filename ? "},
    };
    for (const auto& c : cases) {
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            ProgramResult run = SignalRodaziro(c.arguments, c.input, c.awaited, signalNumber);
            EXPECT_EQ(run.status, 128 + signalNumber) << c.what;
        }
    }
}

// An output that is the very file an input is (the same device and inode) is refused before it
// is opened, since opening it for writing would empty it: at the start with status 2, in a mode
// with "file error". Devices such as /dev/null are no such file.
TEST(OutputOverAnInput, IsRefusedAndTheInputKept) {
    const std::string keys = ReadWholeFile(Example("tv.sny"));
    const std::string scene = "space 1000000\nkey a\n";
    const struct {
        const char* what;
        std::vector<std::string> arguments;  // "FILE" and "SCENE" stand for the files
        std::string input;
        std::string recording;  // RODAZIRO_SIM_TX; the scene is RODAZIRO_SIM_RX
        int status;
        const char* console;  // "" when none is looked for
        const char* reason;
    } cases[] = {
        {"the key-code file as the recording",
         {"1", "1", "FILE"},
         "",
         "FILE",
         2,
         "",
         "RODAZIRO_SIM_TX names 'FILE', the file 'FILE' that the program reads: recording into "
         "it would destroy it"},
        {"a link to the key-code file as the recording",
         {"1", "1", "FILE"},
         "",
         "LINK",
         2,
         "",
         "the file 'FILE' that the program reads"},
        {"the scene as the recording",
         {"1", "1", "FILE"},
         "",
         "SCENE",
         2,
         "",
         "RODAZIRO_SIM_TX names 'SCENE', the scene that RODAZIRO_SIM_RX plays"},
        {"learning into the scene",
         {},
         SetUpAnswers + "6\nSCENE\n0\n",
         "",
         0,
         "file error\n",
         "cannot create 'SCENE': it is the scene that RODAZIRO_SIM_RX plays"},
        {"the code generator into the recording",
         {},
         SetUpAnswers + "8\nRECORDING\n0\n",
         "RECORDING",
         0,
         "file error\n",
         "cannot create 'RECORDING': it is the recording of RODAZIRO_SIM_TX"},
        {"raw timings into the scene",
         {},
         SetUpAnswers + "4\nSCENE\n0\n",
         "",
         0,
         "file error\n",
         "cannot create 'SCENE': it is the scene that RODAZIRO_SIM_RX plays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::map<std::string, std::string> names = {
            {"FILE", dir.Write("tv.sny", keys)},
            {"SCENE", dir.Write("press.scene", scene)},
            {"LINK", dir.Path("link.sny")},
            {"RECORDING", dir.Path("sent.txt")},
        };
        ASSERT_EQ(symlink(names.at("FILE").c_str(), names.at("LINK").c_str()), 0);
        auto named = [&names](std::string text) {
            for (const auto& [name, path] : names) {
                for (size_t at = text.find(name); at != std::string::npos;
                     at = text.find(name, at + path.size())) {
                    text.replace(at, name.size(), path);
                }
            }
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(named(argument));
        }
        Environment environment = {{"RODAZIRO_SIM_RX", names.at("SCENE")}};
        if (!c.recording.empty()) {
            environment.push_back({"RODAZIRO_SIM_TX", named(c.recording)});
        }
        ProgramResult run = RunRodaziro(arguments, named(c.input), environment);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.console), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(named(c.reason)), std::string::npos) << run.err;
        EXPECT_EQ(ReadWholeFile(names.at("FILE")), keys);
        EXPECT_EQ(ReadWholeFile(names.at("SCENE")), scene);
    }
    // A device is no file of the run's: /dev/null as scene and recording plays as darkness.
    ProgramResult shared =
        RunRodaziro({"1", "1", Example("tv.sny")}, "",
                    {{"RODAZIRO_SIM_RX", "/dev/null"}, {"RODAZIRO_SIM_TX", "/dev/null"}});
    EXPECT_EQ(shared.status, 0) << shared.err;
    EXPECT_NE(shared.out.find("16 keys loaded"), std::string::npos) << shared.out;
}

}  // namespace

// The user's files under hostile circumstances, run as a user runs the program: standard streams
// closed, a disk that fills, files that cannot be read or never end.

#include <csignal>
#include <regex>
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

}  // namespace

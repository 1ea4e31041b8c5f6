// The code generator on the simulated machine: the send-loop keys arrive one at a time, as a
// person types them, and every frame sent is read back from the recording of the port.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "modes/code_generator.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

constexpr int UnitMicroseconds = 600;
constexpr int SonyFrameMicroseconds = 45000;
constexpr int64_t KeySpacingMicroseconds = 1000000;

const std::string SendLoopHelp = "m=inc n=dec <spc>=repeat <ret>=save message\n";
const std::string FunctionNameQuestion = "function name (<ret> to cont/quit) ? ";

struct GeneratorRun {
    std::string console;
    std::string file;
    std::string recording;
};

// Only a mode that returned by itself ends the child with this status: one that read past the
// input it was given ends the program there, with status 0.
constexpr int CompletedStatus = 77;
constexpr rlim_t NoFileSizeLimit = RLIM_INFINITY;

void GenerateAndExit(const TempDir& dir, const std::string& typed,
                     const std::vector<std::string>& keys, rlim_t fileSizeLimit) {
    StartTestPlatform(TestOptions(typed));
    ResetIrSettings();
    irSettings.bitCount = 12;
    irSettings.transmitterMode = 0;  // transmitter active high
    if (!OpenIrPort(1)) {
        std::_Exit(1);
    }
    StartTickClock();
    for (size_t index = 0; index < keys.size(); ++index) {
        ScheduleSceneKeys(Microseconds(KeySpacingMicroseconds * static_cast<int64_t>(index + 1)),
                          keys[index]);
    }
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (fileSizeLimit != NoFileSizeLimit) {
        // A file that may not grow fails its write instead of ending the process. Standard
        // error, a file in a death test, would fail too, and a failed report ends the program.
        std::signal(SIGXFSZ, SIG_IGN);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        close(quiet);
        rlimit limited = saved;
        limited.rlim_cur = fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    GenerateSonyCodes();
    setrlimit(RLIMIT_FSIZE, &saved);
    CloseIrPort();
    dir.Write("console", CapturedConsole());
    dir.Write("recording", CapturedRecording());
    StopPlatform();
    std::_Exit(CompletedStatus);
}

// typed: the keyboard's text from the start, the file name's answer first; keys: one string per
// moment, a second apart, all of them after what typed leads to has been sent.
GeneratorRun GenerateTyped(const std::string& typed, const std::string& path,
                           const std::vector<std::string>& keys,
                           rlim_t fileSizeLimit = NoFileSizeLimit) {
    TempDir dir;
    EXPECT_EXIT(GenerateAndExit(dir, typed, keys, fileSizeLimit),
                testing::ExitedWithCode(CompletedStatus), "")
        << "the mode did not return by itself";
    return {dir.Read("console"), ReadWholeFile(path), dir.Read("recording")};
}

// typed follows the name of a fresh file (device, first pattern answer).
GeneratorRun Generate(const std::string& typed, const std::vector<std::string>& keys,
                      rlim_t fileSizeLimit = NoFileSizeLimit) {
    TempDir files;
    std::string path = files.Path("codes.sny");
    return GenerateTyped(path + "\n" + typed, path, keys, fileSizeLimit);
}

struct RecordedFrame {
    std::string bits;
    int64_t startMicroseconds;
};

// Every Sony frame of a recording, in order, with the moment its header began.
std::vector<RecordedFrame> RecordedFrames(const std::string& recording) {
    std::vector<RecordedFrame> frames;
    std::regex item("(pulse|space) (\\d+)");
    int64_t now = 0;
    for (auto match = std::sregex_iterator(recording.begin(), recording.end(), item);
         match != std::sregex_iterator(); ++match) {
        int microseconds = std::stoi((*match)[2]);
        if ((*match)[1] == "pulse") {
            if (microseconds > 3 * UnitMicroseconds) {
                frames.push_back({"", now});
            } else if (!frames.empty()) {
                frames.back().bits += microseconds > 3 * UnitMicroseconds / 2 ? '1' : '0';
            }
        }
        now += microseconds;
    }
    return frames;
}

std::vector<std::string> BitsOf(const std::vector<RecordedFrame>& frames) {
    std::vector<std::string> bits;
    for (const RecordedFrame& frame : frames) {
        bits.push_back(frame.bits);
    }
    return bits;
}

// The frames that a send-loop display announces: each "T" is one frame of the digits before it.
std::vector<std::string> AnnouncedFrames(const std::string& display) {
    std::vector<std::string> frames;
    std::string digits;
    bool digitsEnded = false;
    for (char c : display) {
        if (c == '0' || c == '1') {
            if (digitsEnded) {
                digits.clear();
                digitsEnded = false;
            }
            digits += c;
        } else if (c == 'T') {
            frames.push_back(digits);
            digitsEnded = true;
        }
    }
    return frames;
}

std::string SendLoopDisplay(const std::string& console) {
    size_t start = console.find(SendLoopHelp);
    size_t end = console.find("\n" + FunctionNameQuestion);
    if (start == std::string::npos || end == std::string::npos || end < start) {
        return "";
    }
    start += SendLoopHelp.size();
    return console.substr(start, end - start);
}

TEST(CodeGenerator, CountsSendsRepeatsAndSavesFromAPattern) {
    GeneratorRun run = Generate("remote\nx1X000000000\n",
                                {"m", "m", " ", "M", "\r", "mute\r", "\r", "\r", "\r", "quit\r"});

    EXPECT_EQ(SendLoopDisplay(run.console),
              "011000000000TTT\n111000000000TTT\n010000000000TTTTTT010000000000TTT");
    EXPECT_NE(run.console.find(FunctionNameQuestion +
                               "saving 010000000000:mute\n"
                               "pattern (x1x000000000) (<ret>=cont) ? " +
                               SendLoopHelp + "010000000000TTT\n" + FunctionNameQuestion +
                               "c=continue q=quit ? 1 keys saved\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.file, "remote\r\n010000000000:mute\r\n");

    std::vector<RecordedFrame> frames = RecordedFrames(run.recording);
    std::vector<std::string> expected = {
        "011000000000", "011000000000", "011000000000", "111000000000", "111000000000",
        "111000000000", "010000000000", "010000000000", "010000000000", "010000000000",
        "010000000000", "010000000000", "010000000000", "010000000000", "010000000000",
        "010000000000", "010000000000", "010000000000"};
    EXPECT_EQ(BitsOf(frames), expected);
    // The three transmissions of one key follow each other at the Sony frame period; each one
    // ends a few polling passes late.
    ASSERT_GE(frames.size(), 3u);
    for (size_t index = 1; index < 3; ++index) {
        EXPECT_NEAR(frames[index].startMicroseconds - frames[index - 1].startMicroseconds,
                    SonyFrameMicroseconds, 10);
    }
}

struct CountingCase {
    const char* pattern;  // answer to the first pattern question; empty keeps all variable zeros
    std::vector<std::string> keys;
    const char* display;  // the send loop as the console shows it
};

TEST(CodeGenerator, CountingTreatsVariablePositionsAsOneNumberFromPositionOne) {
    const CountingCase cases[] = {
        {"", {"m", "m", "m"}, "000000000000TTT\n100000000000TTT\n010000000000TTT\n110000000000TTT"},
        {"", {"n"}, "000000000000TTT\n111111111111TTT"},
        {"XXXXXXXXXXXX", {"m"}, "111111111111TTT\n000000000000TTT"},
        {"x0x0x0x0x0x0", {"n", "n"}, "000000000000TTT\n101010101010TTT\n001010101010TTT"},
        {"0xX10xX10xX1",
         {"m", "n", "n"},
         "001100110011TTT\n011100110011TTT\n001100110011TTT\n010100110011TTT"},
        {"010101010101", {"m", "n"}, "010101010101TTT\n010101010101TTT\n010101010101TTT"},
        {"x1X000000000", {"N", "M", " "}, "011000000000TTT011000000000TTT011000000000TTTTTT"},
    };
    for (const CountingCase& counting : cases) {
        std::vector<std::string> keys = counting.keys;
        keys.insert(keys.end(), {"\r", "\r", "q\r"});
        GeneratorRun run = Generate(std::string("dev\n") + counting.pattern + "\n", keys);
        std::string display = SendLoopDisplay(run.console);
        EXPECT_EQ(display, counting.display) << counting.pattern;
        EXPECT_EQ(BitsOf(RecordedFrames(run.recording)), AnnouncedFrames(counting.display))
            << counting.pattern;
    }
}

TEST(CodeGenerator, RefusedPatternAnswersChangeNothing) {
    const char* refused[] = {"x1X00000000", "x1X0000000000", "x1X00000000 ", "x1X000000002",
                             "x1x00000000Y"};
    for (const char* answer : refused) {
        GeneratorRun run = Generate(std::string("dev\n") + answer + "\n\n\r\rq\r", {});
        EXPECT_NE(run.console.find("pattern (xxxxxxxxxxxx) (<ret>=cont) ? pattern format error\n"
                                   "pattern (xxxxxxxxxxxx) (<ret>=cont) ? " +
                                   SendLoopHelp + "000000000000TTT\n"),
                  std::string::npos)
            << answer << "\n"
            << run.console;
    }
}

TEST(CodeGenerator, ContinueQuestionTakesOnlyLowerCaseCOrQ) {
    GeneratorRun run =
        Generate("dev\n\n", {"\r", "\r", "Q\r", "\r", "continue\r", "\r", "\r", "\r", "q\r"});
    EXPECT_NE(run.console.find(FunctionNameQuestion +
                               "c=continue q=quit ? c=continue q=quit ? c=continue q=quit ? "
                               "pattern (xxxxxxxxxxxx) (<ret>=cont) ? "),
              std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("c=continue q=quit ? 0 keys saved\n"), std::string::npos)
        << run.console;
    EXPECT_EQ(run.file, "dev\r\n");
}

TEST(CodeGenerator, FileThatCannotBeCreatedSendsNothing) {
    const std::string path = "/nonexistent-directory/codes.sny";
    GeneratorRun run = GenerateTyped(path + "\n", path, {});
    EXPECT_NE(run.console.find("file error\n"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("pattern"), std::string::npos) << run.console;
    EXPECT_EQ(run.recording.find("pulse"), std::string::npos) << run.recording;
}

// A key line that cannot be written (the file may not grow past its device line) ends the mode
// with the file closed, as "q" would.
TEST(CodeGenerator, KeyLineThatCannotBeWrittenEndsTheMode) {
    const std::string device = "dev";
    GeneratorRun run = Generate(device + "\n\n\rmute\r", {}, device.size() + 2);
    EXPECT_NE(run.console.find(FunctionNameQuestion + "file error\n0 keys saved\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.console.find("saving"), std::string::npos) << run.console;
    EXPECT_EQ(run.file, device + "\r\n");
}

// Menu entry 8 of the program itself reaches the generator. Typed ahead, a key equal to the one
// before it would be dropped as a repeat, so the second send loop starts with a space.
TEST(CodeGenerator, MenuEntryEightRunsTheGenerator) {
    TempDir dir;
    std::string path = dir.Path("codes.sny");
    std::string recording = dir.Path("sent");
    ProgramResult result =
        RunRodaziro({}, "1\r1\r1\r12\r8\r" + path + "\rdev\r\r\rpower\r\r \r\rq\r0\r",
                    {{"RODAZIRO_SIM_TX", recording}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(SendLoopHelp + "000000000000TTT\n" + FunctionNameQuestion +
                              "saving 000000000000:power\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(SendLoopHelp + "000000000000TTTTTT\n" + FunctionNameQuestion +
                              "c=continue q=quit ? 1 keys saved\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadWholeFile(path), "dev\r\n000000000000:power\r\n");
    std::vector<std::string> frames(9, "000000000000");
    EXPECT_EQ(BitsOf(RecordedFrames(ReadWholeFile(recording))), frames);
}

}  // namespace

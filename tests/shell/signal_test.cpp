// Signals in the middle of the modes, also inside a transmission or a capture, or while a FIFO
// holds up a write or an open: the program ends with 128 plus the signal, its recording
// complete; a kill -9 keeps every key line saved.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

const std::string SetUpAnswers = "1\n1\n1\n12\n";

std::string LastLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') {
        --end;
    }
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

struct SignalCase {
    const char* mode;
    std::string input;
    const char* awaited;
};

TEST(Signals, EndEveryModeWithTheirStatusAndACompleteRecording) {
    TempDir dir;
    std::string tv = std::string(RODAZIRO_EXAMPLES) + "/tv.sny";
    const SignalCase cases[] = {
        // A key press that sends 30,000 frames: the signal comes inside a transmission.
        {"keypad", SetUpAnswers + "9\n" + tv + "\n30000\na", "quit\naa"},
        // Captures one after another, a second each with interrupts off.
        {"sony echo", SetUpAnswers + "5\n", "q=quit"},
        {"timing echo", SetUpAnswers + "3\n", "press any key to transmit last 5 messages"},
        {"receiver text", SetUpAnswers + "1\n", "1=test receiver"},
    };
    for (const SignalCase& signalCase : cases) {
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            std::string recording = dir.Path("sent.txt");
            ProgramResult result = SignalRodaziro({}, signalCase.input, signalCase.awaited,
                                                  signalNumber, {{"RODAZIRO_SIM_TX", recording}});
            EXPECT_EQ(result.status, 128 + signalNumber) << signalCase.mode;
            std::string sent = ReadWholeFile(recording);
            if (!sent.empty()) {
                EXPECT_EQ(LastLine(sent).rfind("pulse ", 0), 0u)
                    << signalCase.mode << ": a recording ends with its last pulse";
                EXPECT_EQ(sent.back(), '\n') << signalCase.mode;
            }
        }
    }
    // The verbose keypad shows each frame sent: two were, so the recording holds them whole.
    ProgramResult result = SignalRodaziro({}, SetUpAnswers + "9\n" + tv + "\n30000\na", "quit\naa",
                                          SIGTERM, {{"RODAZIRO_SIM_TX", dir.Path("keypad.txt")}});
    EXPECT_EQ(result.status, 128 + SIGTERM);
    std::string sent = ReadWholeFile(dir.Path("keypad.txt"));
    size_t pulses = 0;
    for (size_t at = sent.find("pulse "); at != std::string::npos;
         at = sent.find("pulse ", at + 1)) {
        ++pulses;
    }
    EXPECT_GE(pulses, 2 * 13u) << "two frames of a header and 12 bits";
}

TEST(Signals, KillNineKeepsEverySavedKeyLine) {
    TempDir dir;
    std::string file = dir.Path("made.sny");
    // The code generator saves a key, then waits in its send loop for more.
    std::string input = SetUpAnswers + "8\n" + file + "\nmy device\n\n\npower\n\n";
    ProgramResult result = SignalRodaziro({}, input, "saving ", SIGKILL);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_EQ(ReadWholeFile(file), "my device\r\n000000000000:power\r\n");
}

// Where a process waits in the kernel, as /proc shows it.
std::string WaitChannel(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/wchan");
    std::string channel;
    std::getline(file, channel);
    return channel;
}

// Waits a few seconds at most for `done`.
bool Eventually(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether the program waits to write into the pipe whose reader end is given: the pipe more than
// half full and the program asleep in the kernel, in a poll (waiting for room) or in the write
// itself.
bool WaitsOnAFullPipe(pid_t child, int reader) {
    int queued = 0;
    std::string channel = WaitChannel(child);
    return ioctl(reader, FIONREAD, &queued) == 0 && queued > fcntl(reader, F_GETPIPE_SZ) / 2 &&
           (channel.find("poll") != std::string::npos || channel.find("pipe") != std::string::npos);
}

// A FIFO as the recording or as the code generator's key-code file, with input that writes far
// more than a FIFO holds: 400 key presses of three frames (two keys in turn, since a key that
// repeats while the last is sent counts once), or 300 keys of 250-character names.
struct FifoRun {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    Environment environment;
};

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int time = 0; time < times; ++time) {
        repeated += text;
    }
    return repeated;
}

std::vector<FifoRun> FifoRuns(const std::string& fifo) {
    std::string keys = SetUpAnswers + "8\n" + fifo + "\ndev\n";
    for (int key = 0; key < 300; ++key) {
        // The pattern kept, one more send (x), Enter, the name.
        keys += "\nx\n" + std::to_string(key) + std::string(246, 'k') + "\n";
    }
    return {
        {"recording",
         {"1", "1", std::string(RODAZIRO_EXAMPLES) + "/tv.sny"},
         Repeated("ab", 200),
         {{"RODAZIRO_SIM_TX", fifo}}},
        {"code generator's file", {}, keys, {}},
    };
}

// The program started on the run's input, its standard output and error in files of the folder.
pid_t StartFifoRun(const TempDir& dir, const FifoRun& run) {
    int in = open(dir.Write("input", run.input).c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(dir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ProgramLaunch launch;
    launch.command = RodaziroCommand(run.arguments);
    launch.environment = run.environment;
    launch.in = in;
    launch.out = out;
    launch.err = err;
    pid_t child = LaunchProgram(launch);
    close(in);
    close(out);
    close(err);
    return child;
}

TEST(Signals, EndTheProgramWhileAFifoNobodyReadsHoldsUpAWrite) {
    TempDir names;
    for (const FifoRun& run : FifoRuns(names.Path("fifo"))) {
        TempDir dir;
        ASSERT_EQ(mkfifo(names.Path("fifo").c_str(), 0600), 0);
        // A reader that never reads.
        int reader = open(names.Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        pid_t child = StartFifoRun(dir, run);
        EXPECT_TRUE(Eventually([child, reader] { return WaitsOnAFullPipe(child, reader); }))
            << run.what << ": the FIFO never filled";
        kill(child, SIGTERM);
        EXPECT_EQ(AwaitProgram(child), 128 + SIGTERM) << run.what;
        close(reader);
        unlink(names.Path("fifo").c_str());
    }
}

TEST(Signals, EndTheProgramWhileItWaitsForAFifosReader) {
    TempDir names;
    for (const FifoRun& run : FifoRuns(names.Path("fifo"))) {
        TempDir dir;
        ASSERT_EQ(mkfifo(names.Path("fifo").c_str(), 0600), 0);
        pid_t child = StartFifoRun(dir, run);
        EXPECT_TRUE(Eventually([child] { return WaitChannel(child) == "wait_for_partner"; }))
            << run.what << ": never waited in the open, but in " << WaitChannel(child);
        kill(child, SIGTERM);
        EXPECT_EQ(AwaitProgram(child), 128 + SIGTERM) << run.what;
        std::string err = dir.Read("err");
        EXPECT_EQ(err.find("Interrupted"), std::string::npos) << run.what << ":\n" << err;
        EXPECT_EQ(err.find("cannot"), std::string::npos) << run.what << ":\n" << err;
        unlink(names.Path("fifo").c_str());
    }
}

TEST(Signals, EndTheProgramWhileStandardErrorNobodyReadsHoldsUpAReport) {
    TempDir dir;
    int errors[2];
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    int in = open(dir.Write("input", Repeated("ab", 400)).c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A line on standard error for every frame sent, far more than the pipe holds.
    ProgramLaunch launch;
    launch.command = RodaziroCommand({"1", "1", std::string(RODAZIRO_EXAMPLES) + "/tv.sny"});
    launch.environment = {{"RODAZIRO_VERBOSE", "1"}};
    launch.in = in;
    launch.out = out;
    launch.err = errors[1];
    pid_t child = LaunchProgram(launch);
    close(in);
    close(out);
    close(errors[1]);
    EXPECT_TRUE(Eventually([child, &errors] { return WaitsOnAFullPipe(child, errors[0]); }))
        << "the pipe never filled";
    kill(child, SIGTERM);
    EXPECT_EQ(AwaitProgram(child), 128 + SIGTERM);
    close(errors[0]);
}

}  // namespace

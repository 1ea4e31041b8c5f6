// A console that fails or stalls, through the program itself: a failed write ends it in order
// with one report, a closed pipe quietly with 128 + SIGPIPE, a terminal that hangs up as an
// error or its signal; and an output nobody reads holds up no signal.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

constexpr auto FillPatience = std::chrono::seconds(10);
const std::string KeypadShown = "<ret> to quit";

enum class Output { DevFull, PipeClosedEarly, Terminal };

struct FailureCase {
    const char* what;
    Output out;
    bool errorOnDevFull;
    bool controllingTerminal;  // the program leads the terminal's session: a hang-up is SIGHUP
    bool hangUp;               // the terminal's master is closed once the keypad shows
    int status;
    std::string report;  // the whole of standard error
    int framesSent;
};

int Frames(const std::string& recording) {
    int frames = 0;
    for (size_t at = recording.find("pulse 24"); at != std::string::npos;
         at = recording.find("pulse 24", at + 1)) {
        ++frames;
    }
    return frames;
}

std::string LastLine(const std::string& text) {
    size_t end = text.size() > 0 ? text.size() - 1 : 0;
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

// Standard error without the line that says which port is simulated.
std::string WithoutPortNotice(const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.find("is the simulated IR port") == std::string::npos) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

TEST(ConsoleFailure, EndsTheProgramInOrderWithOneReport) {
    const std::string noSpace =
        std::string("rodaziro: cannot write standard output: ") + std::strerror(ENOSPC) + "\n";
    const std::string hungUp =
        std::string("rodaziro: cannot read standard input: ") + std::strerror(EIO) + "\n";
    const FailureCase cases[] = {
        {"standard output on /dev/full", Output::DevFull, false, false, false, 1, noSpace, 0},
        {"a pipe closed after the first bytes", Output::PipeClosedEarly, false, false, false,
         128 + SIGPIPE, "", 3},
        {"standard error on /dev/full", Output::Terminal, true, false, false, 1, "", 0},
        {"a terminal that hangs up", Output::Terminal, false, false, true, 1, hungUp, 0},
        {"the controlling terminal hangs up", Output::Terminal, false, true, true, 128 + SIGHUP, "",
         0},
    };
    const std::string tv = std::string(RODAZIRO_EXAMPLES) + "/tv.sny";
    for (const FailureCase& c : cases) {
        TempDir dir;
        std::string recording = dir.Path("sent.txt");
        std::string errPath = dir.Path("stderr");
        int master = -1;
        int slave = -1;
        int outputPipe[2] = {-1, -1};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // Close on exec: the program holds only its own ends, and a hang-up is the test's.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        ASSERT_EQ(pipe2(outputPipe, O_CLOEXEC), 0);
        termios before{};
        tcgetattr(slave, &before);
        int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ProgramLaunch launch;
        launch.command = RodaziroCommand({"1", "1", tv});
        launch.environment = {{"RODAZIRO_SIM_TX", recording}};
        launch.in = slave;
        launch.out = c.out == Output::DevFull           ? full
                     : c.out == Output::PipeClosedEarly ? outputPipe[1]
                                                        : slave;
        launch.err = c.errorOnDevFull ? full : err;
        launch.ownSession = true;
        launch.controllingTerminal = c.controllingTerminal ? slave : -1;
        pid_t child = LaunchProgram(launch);
        close(full);
        close(err);
        close(outputPipe[1]);
        std::string shown;
        if (c.out == Output::PipeClosedEarly) {
            // One key press is echoed and sent while the pipe is read, as by head -c.
            EXPECT_TRUE(ReadUntilShown(outputPipe[0], shown, KeypadShown + "\n?\b \b")) << c.what;
            EXPECT_EQ(write(master, "a", 1), 1);
            EXPECT_TRUE(ReadUntilShown(outputPipe[0], shown, "a\b \b")) << c.what << shown;
            close(outputPipe[0]);
            // The next key's echo is the next console write, and it finds the pipe closed.
            EXPECT_EQ(write(master, "a", 1), 1);
        } else {
            close(outputPipe[0]);
        }
        if (c.hangUp) {
            // The program waits for a key when its terminal goes.
            EXPECT_TRUE(ReadUntilShown(master, shown, KeypadShown + "\r\n?\b \b")) << c.what;
            close(master);
            master = -1;
        }
        int status = AwaitProgram(child);
        EXPECT_EQ(status, c.status) << c.what;
        if (!c.errorOnDevFull) {
            EXPECT_EQ(WithoutPortNotice(ReadWholeFile(errPath)), c.report) << c.what;
        }
        std::string sent = ReadWholeFile(recording);
        EXPECT_EQ(Frames(sent), c.framesSent) << c.what << "\n" << sent;
        if (!sent.empty()) {
            EXPECT_EQ(LastLine(sent).rfind("pulse ", 0), 0u)
                << c.what << ": ends with its last pulse";
        }
        if (!c.hangUp) {
            termios now{};
            ASSERT_EQ(tcgetattr(slave, &now), 0) << c.what;
            EXPECT_EQ(now.c_lflag, before.c_lflag) << c.what << ": terminal settings restored";
            EXPECT_EQ(now.c_iflag, before.c_iflag) << c.what;
        }
        if (master >= 0) {
            close(master);
        }
        close(slave);
    }
}

// Standard output a pipe that nobody reads: the program stalls on it, and a signal still ends it.
TEST(StalledOutput, SignalsStillEndTheProgram) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        int inputPipe[2];
        int outputPipe[2];
        // Close on exec: the program holds only its own ends.
        ASSERT_EQ(pipe2(inputPipe, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(outputPipe, O_CLOEXEC), 0);
        ProgramLaunch launch;
        launch.command = RodaziroCommand({});
        launch.in = inputPipe[0];
        launch.out = outputPipe[1];
        launch.err = open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t child = LaunchProgram(launch);
        close(launch.err);
        close(inputPipe[0]);
        close(outputPipe[1]);
        // The text-mode receiver test writes without end.
        const std::string answers = "1\n1\n1\n12\n1\n";
        EXPECT_EQ(write(inputPipe[1], answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
        int capacity = fcntl(outputPipe[0], F_GETPIPE_SZ);
        auto until = std::chrono::steady_clock::now() + FillPatience;
        int waiting = 0;
        while (ioctl(outputPipe[0], FIONREAD, &waiting) == 0 &&
               waiting <= capacity - 2 * PIPE_BUF && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Written in pieces of a page at most, the pipe is full when less than one is left.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ioctl(outputPipe[0], FIONREAD, &waiting);
        EXPECT_GT(waiting, capacity - 2 * PIPE_BUF) << "the pipe never filled";
        kill(child, signalNumber);
        EXPECT_EQ(AwaitProgram(child), 128 + signalNumber) << "signal " << signalNumber;
        close(inputPipe[1]);
        close(outputPipe[0]);
    }
}

}  // namespace

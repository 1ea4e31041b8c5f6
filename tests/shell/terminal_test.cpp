// The program at a terminal (a pseudo-terminal here): answers echoed and edited with Backspace,
// Ctrl-C and signals ending it, and the terminal's settings as they were on every way out.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/terminal_settings.h"

namespace {

constexpr auto Patience = std::chrono::seconds(10);

class TerminalRun {
  public:
    explicit TerminalRun(const Environment& environment = {}) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        tcgetattr(slave, &before);
        // Close on exec: the program holds the terminal as its standard streams only.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        ProgramLaunch launch;
        launch.command = RodaziroCommand({});
        launch.environment = environment;
        launch.in = slave;
        launch.out = slave;
        launch.err = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // The terminal becomes the program's controlling terminal, so that Ctrl-C reaches it.
        launch.ownSession = true;
        launch.controllingTerminal = slave;
        // Ctrl-\ asks for a core dump, which the test has no use for.
        launch.noCoreDump = true;
        child = LaunchProgram(launch);
        close(launch.err);
    }

    ~TerminalRun() {
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        close(master);
        close(slave);
    }

    // Reads what the program shows until it has shown `text`.
    bool WaitFor(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + Patience;
        while (shown.find(text) == std::string::npos) {
            if (!ReadSome(until)) {
                ADD_FAILURE() << "the terminal never showed " << testing::PrintToString(text)
                              << " but " << testing::PrintToString(shown);
                return false;
            }
        }
        return true;
    }

    void Type(const std::string& keys) {
        EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // How the program ended: its exit status, or 128 plus its signal.
    int Ended() {
        auto until = std::chrono::steady_clock::now() + Patience;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the program did not end";
                return -1;
            }
            ReadSome(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        }
        child = -1;
        while (ReadSome(std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) {
        }
        killedBySignal = WIFSIGNALED(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    termios Now() const { return TerminalSettingsOf(slave); }

    int master = -1;
    int slave = -1;
    pid_t child = -1;
    termios before{};
    std::string shown;
    bool killedBySignal = false;  // as Ended found it: the process died of its signal

  private:
    bool ReadSome(std::chrono::steady_clock::time_point until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd request{master, POLLIN, 0};
        if (poll(&request, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) {
            return false;
        }
        char chunk[4096];
        ssize_t count = read(master, chunk, sizeof chunk);
        if (count <= 0) {
            return false;
        }
        shown.append(chunk, static_cast<size_t>(count));
        return true;
    }
};

void ExpectSameSettings(const termios& now, const termios& before) {
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], before.c_cc[VTIME]);
}

const std::string ComQuestion = "com (1,2,3,4)? ";

TEST(Terminal, AnswersAreEchoedAndEditedWithBackspace) {
    TerminalRun run;
    ASSERT_TRUE(run.WaitFor(ComQuestion));
    // While the program runs, keys come without the terminal's own echo and line editing.
    EXPECT_EQ(run.Now().c_lflag & (ICANON | ECHO), 0u);

    run.Type(
        "3\x7f"
        "1\r");  // the Backspace key sends DEL: the answer is 1, not 3 or 31
    ASSERT_TRUE(run.WaitFor("receiver input active level (0=low, 1=high) ? "));
    run.Type("x\b1\r");  // Ctrl-H is Backspace too
    ASSERT_TRUE(run.WaitFor("transmitter output active level (0=low, 1=high, 2,3=LED) ? "));
    run.Type(
        "22\x7f\x7f"
        "1\r");
    ASSERT_TRUE(run.WaitFor("number of bits 12, 15 or 20 ? "));
    run.Type(
        "\x7f"
        "12\r");  // nothing to erase: nothing happens
    ASSERT_TRUE(run.WaitFor("0=quit\r\n? "));
    run.Type("0\r");
    EXPECT_EQ(run.Ended(), 0);

    const std::string erase = "\b \b";
    EXPECT_NE(run.shown.find(ComQuestion + "3" + erase + "1\r\n"), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("? x" + erase + "1\r\n"), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("? 22" + erase + erase + "1\r\n"), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("or 20 ? 12\r\nsystem timing: 0.000004 sec\r\n"), std::string::npos)
        << run.shown;
    EXPECT_EQ(run.shown.find("com3 error"), std::string::npos) << run.shown;
    ExpectSameSettings(run.Now(), run.before);
}

TEST(Terminal, SettingsComeBackWhenTheProgramEnds) {
    const struct {
        const char* how;
        const char* keys;  // typed at the first question, or nullptr to send SIGTERM
        int status;
        bool killedBySignal;  // as the signal's default action would, to dump core
    } endings[] = {
        {"ctrl-c", "\x03", 128 + SIGINT, false},
        {"sigterm", nullptr, 128 + SIGTERM, false},
        {"ctrl-\\", "\x1c", 128 + SIGQUIT, true},
        {"port error", "3\r", 1, false},
    };
    for (const auto& ending : endings) {
        TerminalRun run;
        ASSERT_TRUE(run.WaitFor(ComQuestion)) << ending.how;
        if (ending.keys != nullptr) {
            run.Type(ending.keys);
        } else {
            kill(run.child, SIGTERM);
        }
        EXPECT_EQ(run.Ended(), ending.status) << ending.how;
        EXPECT_EQ(run.killedBySignal, ending.killedBySignal) << ending.how;
        ExpectSameSettings(run.Now(), run.before);
    }
}

// Sets the terminal's size, answers the set-up questions and starts the graphic test: true once
// the raster is shown.
bool StartGraphicTest(TerminalRun& run, winsize size) {
    if (ioctl(run.master, TIOCSWINSZ, &size) != 0 || !run.WaitFor(ComQuestion)) {
        return false;
    }
    run.Type("1\r1\r1\r12\r");
    if (!run.WaitFor("0=quit\r\n? ")) {
        return false;
    }
    run.Type("2\r\rn\r");
    return run.WaitFor("\x1b[?1049h");
}

TEST(Terminal, CtrlBackslashInTheGraphicTestLeavesTheScreenAsFound) {
    TerminalRun run({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}});
    ASSERT_TRUE(StartGraphicTest(run, {24, 80, 0, 0}));
    const std::string shownRaster = "\x1b[?1049h\x1b[?25l\x1b[?7l";
    ASSERT_NE(run.shown.find(shownRaster), std::string::npos);
    run.Type("\x1c");
    EXPECT_EQ(run.Ended(), 128 + SIGQUIT);
    EXPECT_TRUE(run.killedBySignal);
    // Wrapping, the cursor and the normal screen back, after the raster.
    EXPECT_NE(run.shown.find("\x1b[?7h\x1b[?25h\x1b[?1049l", run.shown.find(shownRaster)),
              std::string::npos)
        << testing::PrintToString(
               run.shown.substr(run.shown.size() > 200 ? run.shown.size() - 200 : 0));
    ExpectSameSettings(run.Now(), run.before);
}

TEST(Terminal, ControlCharactersTypedAreEchoedVisibly) {
    TerminalRun run;
    ASSERT_TRUE(run.WaitFor(ComQuestion));
    // A window title sequence and a Ctrl-A, typed or pasted; then Backspace takes the Ctrl-A and
    // the BEL back, two columns each.
    run.Type("\x1b]0;x\x07\x01\x7f\x7f\r");
    ASSERT_TRUE(run.WaitFor(ComQuestion + "^[]0;x^G^A"));
    ASSERT_TRUE(run.WaitFor(ComQuestion));
    run.Type("1\r1\r1\r12\r0\r");
    EXPECT_EQ(run.Ended(), 0);
    const std::string eraseTwo = "\b \b\b \b";
    EXPECT_NE(run.shown.find("^[]0;x^G^A" + eraseTwo + eraseTwo + "\r\n"), std::string::npos)
        << run.shown;
    EXPECT_EQ(run.shown.find('\x07'), std::string::npos) << run.shown;
    EXPECT_EQ(run.shown.find('\x1b'), std::string::npos) << run.shown;
}

TEST(Terminal, HugeTerminalRunsTheGraphicTestAndIsLeftAsFound) {
    TerminalRun run({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}});
    ASSERT_TRUE(StartGraphicTest(run, {65535, 65535, 0, 0}));
    const std::string alternateScreenOff = "\x1b[?1049l";
    run.Type("x");  // any key ends the test
    ASSERT_TRUE(run.WaitFor(alternateScreenOff + "press <ret>"));
    run.Type("\r0\r");
    EXPECT_EQ(run.Ended(), 0);
    EXPECT_EQ(run.shown.find("graph error"), std::string::npos);
    ExpectSameSettings(run.Now(), run.before);
}

}  // namespace

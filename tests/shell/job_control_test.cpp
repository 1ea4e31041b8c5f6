// The program as a job of a shell: stopped with Ctrl-Z it gives the terminal back as it was
// found, also from the graphic test's raster; continued, it sets the terminal again and draws the
// raster anew; a file it was reading is read on where it was. And a signal ignored when it was
// started (nohup) stays ignored.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"
#include "support/terminal_settings.h"

namespace {

constexpr int PatienceMilliseconds = 10000;
const std::string ComQuestion = "com (1,2,3,4)? ";
const std::string EnterRaster = "\x1b[?1049h";
const std::string LeaveRaster = "\x1b[?1049l";
constexpr unsigned short RasterColumns = 20;
constexpr unsigned short RasterRows = 6;
constexpr char Stopped = 'S';
constexpr char Continue = 'C';

// A job-control shell in miniature: a session on a pseudo-terminal with the program in its own
// process group in the foreground. It reports each stop of the program and continues it when
// told, as fg does.
class JobRun {
  public:
    explicit JobRun(const std::string& scene) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(reports) != 0 ||
            pipe(commands) != 0) {
            ADD_FAILURE() << "no pseudo-terminal or pipes";
            return;
        }
        winsize size{RasterRows, RasterColumns, 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
        tcgetattr(slave, &before);
        shell = fork();
        if (shell == 0) {
            RunShell(scene);
        }
        close(reports[1]);
        close(commands[0]);
    }

    ~JobRun() {
        if (shell > 0) {
            kill(shell, SIGKILL);
            waitpid(shell, nullptr, 0);
        }
        close(master);
        close(slave);
        close(reports[0]);
        close(commands[1]);
    }

    // Reads what the program shows until `text` has come after position `from`.
    bool WaitFor(const std::string& text, size_t from = 0) {
        bool shownNow = ReadUntilShown(master, shown, text, from);
        EXPECT_TRUE(shownNow) << "the terminal never showed " << testing::PrintToString(text);
        return shownNow;
    }

    void Type(const std::string& keys) {
        EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The next report of the shell: Stopped, or the program's exit status.
    int NextReport() {
        std::string report;
        while (report.empty() || (report[0] != Stopped && report.back() != '\n')) {
            pollfd request{reports[0], POLLIN, 0};
            char c = 0;
            if (poll(&request, 1, PatienceMilliseconds) <= 0 || read(reports[0], &c, 1) != 1) {
                ADD_FAILURE() << "the shell reported nothing";
                return -1;
            }
            report += c;
        }
        return report[0] == Stopped ? Stopped : std::stoi(report);
    }

    void Continue() { EXPECT_EQ(write(commands[1], &JobRun::ContinueCommand, 1), 1); }

    termios Now() const { return TerminalSettingsOf(slave); }

    int master = -1;
    int slave = -1;
    termios before{};
    std::string shown;

  private:
    static constexpr char ContinueCommand = ::Continue;

    [[noreturn]] void RunShell(const std::string& scene) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal on from the background
        close(master);
        close(reports[0]);
        close(commands[1]);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        fcntl(slave, F_SETFD, FD_CLOEXEC);  // the program holds the terminal as its streams only
        ProgramLaunch launch;
        launch.command = RodaziroCommand({});
        launch.environment = {{"RODAZIRO_SIM_RX", scene}, {"TERM", "xterm"}, {"LANG", "C"}};
        launch.in = slave;
        launch.out = slave;
        launch.err = open("/dev/null", O_WRONLY | O_CLOEXEC);
        launch.foregroundTerminal = slave;
        pid_t program = LaunchProgram(launch);
        setpgid(program, program);
        tcsetpgrp(slave, program);
        for (;;) {
            int status = 0;
            if (waitpid(program, &status, WUNTRACED) < 0) {
                _exit(1);
            }
            if (WIFSTOPPED(status)) {
                tcsetpgrp(slave, getpgrp());
                char report = Stopped;
                ssize_t ignored = write(reports[1], &report, 1);
                char command = 0;
                ignored = read(commands[0], &command, 1);
                (void)ignored;
                tcsetpgrp(slave, program);
                kill(-program, SIGCONT);
                continue;
            }
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::string report = std::to_string(code) + "\n";
            ssize_t ignored = write(reports[1], report.data(), report.size());
            (void)ignored;
            _exit(0);
        }
    }

    pid_t shell = -1;
    int reports[2] = {-1, -1};
    int commands[2] = {-1, -1};
};

void ExpectSettings(const termios& now, const termios& expected, const char* when) {
    EXPECT_EQ(now.c_lflag, expected.c_lflag) << when;
    EXPECT_EQ(now.c_iflag, expected.c_iflag) << when;
}

size_t Count(const std::string& text, char c, size_t from) {
    size_t count = 0;
    for (size_t index = from; index < text.size(); ++index) {
        count += text[index] == c ? 1 : 0;
    }
    return count;
}

TEST(JobControl, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    TempDir dir;
    // Light all the time: every cell of the raster is lit, an ASCII ':' each.
    JobRun run(dir.Write("light.scene", "pulse 100000000\n"));
    ASSERT_TRUE(run.WaitFor(ComQuestion));

    // Stopped at a question: the terminal as it was; continued: raw again, the answer goes on.
    run.Type("\x1a");
    ASSERT_EQ(run.NextReport(), Stopped);
    ExpectSettings(run.Now(), run.before, "stopped at a question");
    run.Continue();
    run.Type("1\r1\r1\r12\r2\r\rn\r");
    ASSERT_TRUE(run.WaitFor(EnterRaster));
    EXPECT_EQ(run.Now().c_lflag & (ICANON | ECHO), 0u) << "raw again after the stop";

    // Stopped in the graphic test once the raster is drawn: out of it and the terminal back.
    size_t cells = static_cast<size_t>(RasterColumns) * RasterRows;
    size_t rasterStart = run.shown.find(EnterRaster);
    while (Count(run.shown, ':', rasterStart) < cells) {
        ASSERT_TRUE(run.WaitFor(":", run.shown.size()));
    }
    run.Type("\x1a");
    ASSERT_EQ(run.NextReport(), Stopped);
    EXPECT_TRUE(run.WaitFor(LeaveRaster, rasterStart)) << "left the alternate screen";
    ExpectSettings(run.Now(), run.before, "stopped in the graphic test");

    // Continued: the alternate screen again, every lit cell drawn anew.
    size_t stoppedAt = run.shown.size();
    run.Continue();
    ASSERT_TRUE(run.WaitFor(EnterRaster, stoppedAt));
    size_t redrawStart = run.shown.find(EnterRaster, stoppedAt);
    while (Count(run.shown, ':', redrawStart) < cells) {
        ASSERT_TRUE(run.WaitFor(":", run.shown.size())) << "the raster was not drawn again";
    }
    EXPECT_EQ(run.Now().c_lflag & (ICANON | ECHO), 0u) << "raw again in the graphic test";

    run.Type(" ");
    ASSERT_TRUE(run.WaitFor(LeaveRaster, redrawStart));
    run.Type("\r0\r");
    EXPECT_EQ(run.NextReport(), 0);
    ExpectSettings(run.Now(), run.before, "after the end");
}

// Where a process waits in the kernel, once it waits there: true when /proc/PID/wchan names a
// function ending in `where` within seconds.
bool WaitsIn(pid_t process, const std::string& where) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(PatienceMilliseconds);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream wchan("/proc/" + std::to_string(process) + "/wchan");
        std::string function;
        std::getline(wchan, function);
        if (function.size() >= where.size() &&
            function.compare(function.size() - where.size(), where.size(), where) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "process " << process << " never waited in " << where;
    return false;
}

// Ctrl-Z as the terminal sends it, and fg: true when the program stopped and was continued,
// false when it ended instead.
bool StopAndContinue(pid_t program, const char* when) {
    kill(program, SIGTSTP);
    int status = 0;
    if (waitpid(program, &status, WUNTRACED) != program || !WIFSTOPPED(status)) {
        ADD_FAILURE() << "Ctrl-Z " << when << " did not stop the program: status " << status;
        return false;
    }
    kill(program, SIGCONT);
    return true;
}

// The writing end of a FIFO, once its reader has opened it; -1 when none did within seconds.
int OpenForWriting(const std::string& fifo) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(PatienceMilliseconds);
    while (std::chrono::steady_clock::now() < until) {
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            fcntl(writer, F_SETFL, 0);
            return writer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "nothing opened " << fifo << " for reading";
    return -1;
}

// The scene and the key-code file of the command-line start may be FIFOs that another program
// writes. Stopped while it waits for the writer and again in the middle of the reading, the
// program reads on where it was once continued: the scene's bad third line is named as line 3,
// and all 16 keys of the file load.
TEST(JobControl, CtrlZWhileAFileIsReadStopsAndTheReadingGoesOn) {
    const std::string keyFile = ReadWholeFile(RODAZIRO_EXAMPLES "/tv.sny");
    const size_t keyFileHalf = keyFile.find('\n', keyFile.size() / 2) + 1;
    const struct {
        const char* what;
        bool fileIsScene;
        std::string firstPart;
        std::string rest;
        int status;
        const char*
            shown;  // on standard output, or with the FIFO's path before it on standard error
    } cases[] = {
        {"scene", true, "pulse 100\nspace 100\n", "blink\n", 2, ":3: "},
        {"key-code file", false, keyFile.substr(0, keyFileHalf), keyFile.substr(keyFileHalf), 0,
         "16 keys loaded\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string fifo = dir.Path("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string input = dir.Write("input", "\r");
        std::string out = dir.Path("out");
        std::string err = dir.Path("err");
        ProgramLaunch launch;
        launch.command = RodaziroCommand(c.fileIsScene ? std::vector<std::string>{}
                                                       : std::vector<std::string>{"1", "1", fifo});
        launch.environment = c.fileIsScene ? Environment{{"RODAZIRO_SIM_RX", fifo}} : Environment{};
        launch.in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        launch.out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        launch.err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A process group of its own under this process, as a shell starts a job: a group
        // without a parent in the session (an orphan) would not stop at all.
        launch.ownProcessGroup = true;
        pid_t program = LaunchProgram(launch);
        for (int fd : {launch.in, launch.out, launch.err}) {
            close(fd);
        }
        signal(SIGPIPE, SIG_IGN);  // a program that ended early must not take the test with it
        bool stopped = WaitsIn(program, "wait_for_partner") && StopAndContinue(program, "opening");
        int writer = stopped ? OpenForWriting(fifo) : -1;
        stopped = writer >= 0;
        if (stopped) {
            EXPECT_EQ(write(writer, c.firstPart.data(), c.firstPart.size()),
                      static_cast<ssize_t>(c.firstPart.size()));
            stopped = WaitsIn(program, "pipe_read") && StopAndContinue(program, "reading");
        }
        if (!stopped) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
            close(writer);
            ADD_FAILURE() << c.what << "\n" << ReadWholeFile(err);
            continue;
        }
        EXPECT_EQ(write(writer, c.rest.data(), c.rest.size()), static_cast<ssize_t>(c.rest.size()));
        close(writer);
        EXPECT_EQ(AwaitProgram(program), c.status) << c.what << "\n" << ReadWholeFile(err);
        if (c.fileIsScene) {
            EXPECT_NE(ReadWholeFile(err).find(fifo + c.shown), std::string::npos)
                << ReadWholeFile(err);
        } else {
            EXPECT_NE(ReadWholeFile(out).find(c.shown), std::string::npos) << ReadWholeFile(out);
        }
    }
}

// Started with a signal ignored, as nohup starts a program: that signal does not end it.
TEST(JobControl, ASignalIgnoredAtTheStartStaysIgnored) {
    for (int signalNumber : {SIGHUP, SIGINT, SIGTERM}) {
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
        launch.ignoredSignal = signalNumber;
        pid_t child = LaunchProgram(launch);
        close(launch.err);
        close(inputPipe[0]);
        close(outputPipe[1]);
        std::string shown;
        ASSERT_TRUE(ReadUntilShown(outputPipe[0], shown, ComQuestion)) << "signal " << signalNumber;
        kill(child, signalNumber);
        const std::string answers = "1\n1\n1\n12\n0\n";
        EXPECT_EQ(write(inputPipe[1], answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
        close(inputPipe[1]);
        EXPECT_EQ(AwaitProgram(child), 0) << "signal " << signalNumber;
        close(outputPipe[0]);
    }
}

}  // namespace

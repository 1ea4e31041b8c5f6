/*
 * Starts programs as child processes and collects their output and the way they ended. Each start
 * goes through LaunchProgram, which prepares path, arguments and environment before the fork and
 * leaves the child to ExecLaunched. RunCommand keeps output in files and waits without a time
 * limit, while RunningRodaziro talks over pipes: ReadSome adds to one buffer, which WaitFor
 * searches and Finish returns. A caller that passes pipe ends must close its copies of them after
 * the launch, or the end of the pipe will not show.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/sim_session.h"

extern char** environ;

namespace {

constexpr auto SignalRunPatience = std::chrono::seconds(10);
// Above 0 to 2, so that copies made from here up cannot be overwritten while the standard streams
// are put in place.
constexpr int FirstSpareDescriptor = 10;

// Reads what the pipe has within the time left; false once it is closed or the time is up.
bool ReadSome(int fd, std::string& text, std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd request{fd, POLLIN, 0};
    int ready = poll(&request, 1, static_cast<int>(left.count()));
    // An interrupted poll is not the end: the caller asks again, with the same deadline.
    if (ready < 0 && errno == EINTR) {
        return true;
    }
    if (ready <= 0) {
        return false;
    }
    char chunk[4096];
    ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0) {
        return false;
    }
    text.append(chunk, static_cast<size_t>(count));
    return true;
}

// An exit with 3 gives 3, an end by SIGKILL (9) gives 137. A program that itself exits with 137
// looks the same.
int StatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// In the child: the caller's descriptors become its standard streams, a -1 a closed one. They
// are moved out of the way first, since one of them may be another's number already.
void SetStandardStreams(const ProgramLaunch& launch) {
    // For example, with in at 5 and out at 0, a direct dup2(5, 0) would destroy the output's
    // descriptor before it was used. Copied to 10 and 11 first, both survive.
    const int wanted[3] = {launch.in, launch.out, launch.err};
    int moved[3];
    for (int stream = 0; stream < 3; ++stream) {
        moved[stream] =
            wanted[stream] < 0 ? -1 : fcntl(wanted[stream], F_DUPFD_CLOEXEC, FirstSpareDescriptor);
    }
    for (int stream = 0; stream < 3; ++stream) {
        if (moved[stream] < 0) {
            close(stream);
        } else {
            // dup2 does not pass on close-on-exec, so the three streams stay open in the program
            // while the copies from 10 up close at the exec.
            dup2(moved[stream], stream);
        }
    }
}

// In the child, which calls only what is safe after a fork: the program from its path, with its
// arguments and environment made before the fork.
[[noreturn]] void ExecLaunched(const ProgramLaunch& launch, const char* path, char* const* argv,
                               char* const* environment) {
    // setsid also makes the child leader of a new process group, so setpgid is not needed on this
    // path. It must come before TIOCSCTTY, which only a session leader without a controlling
    // terminal may use.
    if (launch.ownSession) {
        setsid();
        if (launch.controllingTerminal >= 0) {
            ioctl(launch.controllingTerminal, TIOCSCTTY, 0);
        }
    } else if (launch.ownProcessGroup || launch.foregroundTerminal >= 0) {
        setpgid(0, 0);
    }
    if (launch.foregroundTerminal >= 0) {
        // From a background group, which the child's new group still is, tcsetpgrp raises SIGTTOU
        // and would stop the child unless the signal is ignored or blocked. The default action may
        // therefore come back only after this call.
        tcsetpgrp(launch.foregroundTerminal, getpid());
        signal(SIGTTOU, SIG_DFL);  // a shell that hands the terminal on ignores it
    }
    // An ignored signal stays ignored across exec, whereas a handler would be reset.
    if (launch.ignoredSignal != 0) {
        signal(launch.ignoredSignal, SIG_IGN);
    }
    if (launch.cpu >= 0) {
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(launch.cpu, &only);
        sched_setaffinity(0, sizeof only, &only);
    }
    if (launch.fileSizeLimit >= 0) {
        // The hard limit is set as well, so that a program without privileges cannot raise its
        // limit again.
        rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                     static_cast<rlim_t>(launch.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Ignored across exec: a write past the limit fails with EFBIG, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
    }
    if (launch.noCoreDump) {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }
    // Comes after the terminal calls, since a terminal's descriptor may itself be one of 0 to 2,
    // which are replaced or closed here.
    SetStandardStreams(launch);
    if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) {
        _exit(126);
    }
    execve(path, argv, environment);
    // Reached only when execve fails. _exit rather than exit, so that the parent's exit handlers
    // and unwritten stdio buffers, copied by the fork, are not run or flushed by the child.
    _exit(127);
}

// Where execvp would find the program, looked up before the fork: a test that starts programs
// from several threads may fork while another holds the allocator's lock, so that the child
// must not allocate.
std::string ProgramPath(const std::string& name) {
    // A name with a slash is not searched for. The exec follows the chdir, so a relative one is
    // resolved from launch.folder.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    // This process's PATH decides, not one given in launch.environment.
    const char* searched = std::getenv("PATH");
    std::string folders = searched != nullptr ? searched : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        // An empty entry means the current folder: "/a::/b" tries /a, then ".", then /b. At the
        // last entry end is npos, and the overlong count makes substr take all the rest.
        size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end - start);
        std::string path = (folder.empty() ? "." : folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
        if (end == std::string::npos) {
            return name;  // not found: the exec fails, as execvp's would
        }
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> ProgramEnvironment(const Environment& environment) {
    // Every RODAZIRO_* setting goes, whatever this process's environment holds: a list of names
    // would miss the next setting added.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (text.rfind("RODAZIRO_", 0) != 0) {
            entries.push_back(text);
        }
    }
    // The default stands first so that a RODAZIRO_CLOCK from the caller replaces it below. Of
    // several settings with one name, the last wins.
    Environment settings = {{"RODAZIRO_CLOCK", "fast"}};
    settings.insert(settings.end(), environment.begin(), environment.end());
    for (const auto& [name, value] : settings) {
        // The "=" belongs to what is compared: a setting of TERM must not replace TERMINFO=... An
        // entry that matches is overwritten in place, so the program does not find two values for
        // one name.
        std::string prefix = name + "=";
        auto same =
            std::find_if(entries.begin(), entries.end(),
                         [&prefix](const std::string& text) { return text.rfind(prefix, 0) == 0; });
        if (same != entries.end()) {
            *same = prefix + value;
        } else {
            entries.push_back(prefix + value);
        }
    }
    return entries;
}

std::vector<std::string> RodaziroCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {RODAZIRO_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The command must hold at least the program's name. The caller has to wait for the returned
// child, through waitpid or AwaitProgram.
pid_t LaunchProgram(const ProgramLaunch& launch) {
    std::string path = ProgramPath(launch.command[0]);
    // Copies, because execve takes pointers to non-const text. Neither vector may change once its
    // pointers are taken, since growth could move the strings.
    std::vector<std::string> words = launch.command;
    std::vector<std::string> settings = ProgramEnvironment(launch.environment);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // execve finds the end of the arguments, and of the environment below, by a null pointer.
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (std::string& setting : settings) {
        environment.push_back(setting.data());
    }
    environment.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        ExecLaunched(launch, path.c_str(), argv.data(), environment.data());
    }
    EXPECT_GT(child, 0) << "no process for " << launch.command[0];
    return child;
}

int AwaitProgram(pid_t child, std::chrono::milliseconds patience) {
    auto until = std::chrono::steady_clock::now() + patience;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs. Once it gives the child's number
    // the child is reaped, and that number must not be signalled or waited for again.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the program did not end";
            kill(child, SIGKILL);
            // SIGKILL cannot be caught, so this wait is short; it keeps the killed child from
            // staying behind as a zombie.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return StatusOf(status);
}

ProgramResult RunCommand(const std::vector<std::string>& command, const std::string& folder,
                         const std::string& input, const Environment& environment) {
    TempDir scratch;
    // Files rather than pipes: the program can write any amount with nobody reading, so it is
    // right to wait for its end first and read afterwards.
    std::string outPath = scratch.Path("stdout");
    std::string errPath = scratch.Path("stderr");
    ProgramLaunch launch;
    launch.command = command;
    launch.environment = environment;
    launch.folder = folder;
    // Close on exec: the program holds only its standard streams.
    launch.in = open(scratch.Write("stdin", input).c_str(), O_RDONLY | O_CLOEXEC);
    launch.out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    launch.err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child = LaunchProgram(launch);
    for (int fd : {launch.in, launch.out, launch.err}) {
        close(fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The result is built before scratch is destroyed, which removes both files.
    return {StatusOf(status), ReadWholeFile(outPath), ReadWholeFile(errPath)};
}

ProgramResult RunRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                          const Environment& environment) {
    return RunCommand(RodaziroCommand(arguments), "", input, environment);
}

RunningRodaziro::RunningRodaziro(const std::vector<std::string>& arguments,
                                 const Environment& environment, int cpu)
    : scratch(std::make_unique<TempDir>()) {
    int inputPipe[2];
    int outputPipe[2];
    if (pipe2(inputPipe, O_CLOEXEC) != 0 || pipe2(outputPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    ProgramLaunch launch;
    launch.command = RodaziroCommand(arguments);
    launch.environment = environment;
    launch.cpu = cpu;
    launch.in = inputPipe[0];
    launch.out = outputPipe[1];
    launch.err =
        open(scratch->Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    child = LaunchProgram(launch);
    close(launch.err);
    close(inputPipe[0]);
    close(outputPipe[1]);
    input = inputPipe[1];
    output = outputPipe[0];
    signal(SIGPIPE, SIG_IGN);  // a program that ended early must not take the test with it
}

RunningRodaziro::~RunningRodaziro() {
    // Without this test a child of -1 would reach kill, which takes -1 as every process this one
    // may signal.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (input >= 0) {
        close(input);
    }
    if (output >= 0) {
        close(output);
    }
}

// Leaves standard input open, so a test can send more later.
void RunningRodaziro::Send(const std::string& text) {
    if (write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "the input did not reach the program";
    }
}

int RunningRodaziro::WaitFor(const std::vector<std::string>& texts,
                             std::chrono::milliseconds patience) {
    auto until = std::chrono::steady_clock::now() + patience;
    // Searches before it reads, since the text may have come with an earlier read. The whole
    // buffer is searched each time, so text that an earlier call found is found again. The order
    // of texts decides, not that of the output: for {"b", "a"} and output "a b" the index is 0.
    do {
        for (size_t index = 0; index < texts.size(); ++index) {
            if (out.find(texts[index]) != std::string::npos) {
                return static_cast<int>(index);
            }
        }
    } while (ReadSome(output, out, until));
    ADD_FAILURE() << "the program never showed " << testing::PrintToString(texts) << "\n" << out;
    return -1;
}

void RunningRodaziro::Signal(int signalNumber) {
    kill(child, signalNumber);
}

ProgramResult RunningRodaziro::Finish(std::chrono::milliseconds patience) {
    auto until = std::chrono::steady_clock::now() + patience;
    // Draining the pipe first lets a program that still has much to write get to its end instead
    // of blocking on a full pipe.
    while (ReadSome(output, out, until)) {
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // Reading and waiting share one patience. With none left, AwaitProgram still looks once before
    // it kills, so a program that has already ended gives its real status.
    int status = AwaitProgram(child, std::max(left, std::chrono::milliseconds(0)));
    // The child is reaped and the system may reuse its number, so the destructor must not signal
    // it.
    child = -1;
    return {status, out, ReadWholeFile(scratch->Path("stderr"))};
}

ProgramResult SignalRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                             const std::string& awaited, int signalNumber,
                             const Environment& environment) {
    RunningRodaziro program(arguments, environment);
    program.Send(input);
    // When the text never came, WaitFor has already failed the test; the kill spares Finish a
    // second full wait.
    if (program.WaitFor({awaited}, SignalRunPatience) < 0) {
        program.Signal(SIGKILL);
    } else {
        program.Signal(signalNumber);
    }
    return program.Finish(SignalRunPatience);
}

bool ReadUntilShown(int fd, std::string& shown, const std::string& text, size_t from) {
    auto until = std::chrono::steady_clock::now() + SignalRunPatience;
    // Searched again from the same position after each read, so a text split between two reads is
    // found. A caller that passes the present length of shown as from waits for new output only.
    while (shown.find(text, from) == std::string::npos) {
        if (!ReadSome(fd, shown, until)) {
            return false;
        }
    }
    return true;
}

namespace {

// The processor time a process has had, user and system, in hundredths of a second (USER_HZ).
long ProcessorTicks(pid_t process) {
    std::string text = ReadWholeFile("/proc/" + std::to_string(process) + "/stat");
    // The fields after the command's name, which may hold blanks, in parentheses.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    // The first field after the parenthesis is number 3, the state; in /proc/PID/stat, 14 is the
    // user time and 15 the system time.
    for (int number = 3; fields >> field; ++number) {
        if (number == 14) {
            user = std::stol(field);
        } else if (number == 15) {
            system = std::stol(field);
            break;
        }
    }
    return user + system;
}

}  // namespace

double ProcessorShare(pid_t process, std::chrono::seconds over, std::string& told) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long before = ProcessorTicks(process);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(over);
    long ticks = ProcessorTicks(process) - before;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    told = std::to_string(ticks) + " hundredths of a second in " + std::to_string(seconds) + " s";
    // 50 ticks in 2.0 s are 0.5 / 2.0 = 0.25 of a processor; several busy threads can give more
    // than 1. The measured time divides, not the one asked for, since a sleep may last longer.
    return ticks / 100.0 / seconds;
}

#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/sim_session.h"

void PrepareProgramEnvironment(const Environment& environment) {
    for (const char* name :
         {"RODAZIRO_COM1", "RODAZIRO_COM2", "RODAZIRO_COM3", "RODAZIRO_COM4", "RODAZIRO_SIM_RX",
          "RODAZIRO_SIM_RX_LEVEL", "RODAZIRO_SIM_TX", "RODAZIRO_SIM_TX_LEVEL",
          "RODAZIRO_SIM_ACCESS_NS", "RODAZIRO_VERBOSE"}) {
        unsetenv(name);
    }
    setenv("RODAZIRO_CLOCK", "fast", 1);
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

void ExecCommand(const std::vector<std::string>& command) {
    std::vector<std::string> copies = command;
    std::vector<char*> argv;
    for (std::string& word : copies) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
}

void ExecRodaziro(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {RODAZIRO_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ExecCommand(command);
}

ProgramResult RunProgram(const std::vector<std::string>& command, const std::string& folder,
                         const std::string& input, const Environment& environment) {
    TempDir scratch;
    std::string inputPath = scratch.Write("stdin", input);
    std::string outPath = scratch.Path("stdout");
    std::string errPath = scratch.Path("stderr");

    pid_t child = fork();
    if (child == 0) {
        // Close on exec: the program holds only its standard streams.
        int in = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        PrepareProgramEnvironment(environment);
        ExecCommand(command);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProgramResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

ProgramResult RunRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                          const Environment& environment) {
    std::vector<std::string> command = {RODAZIRO_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command, "", input, environment);
}

namespace {

constexpr auto SignalRunPatience = std::chrono::seconds(10);

// Reads what the pipe has within the time left; false once it is closed or the time is up.
bool ReadSome(int fd, std::string& text, std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd request{fd, POLLIN, 0};
    int ready = poll(&request, 1, static_cast<int>(left.count()));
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

}  // namespace

RunningRodaziro::RunningRodaziro(const std::vector<std::string>& arguments,
                                 const Environment& environment, int cpu)
    : scratch(std::make_unique<TempDir>()) {
    std::string errPath = scratch->Path("stderr");
    int inputPipe[2];
    int outputPipe[2];
    if (pipe(inputPipe) != 0 || pipe(outputPipe) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    child = fork();
    if (child == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(inputPipe[0], 0);
        dup2(outputPipe[1], 1);
        dup2(err, 2);
        close(inputPipe[1]);
        close(outputPipe[0]);
        if (cpu >= 0) {
            cpu_set_t only;
            CPU_ZERO(&only);
            CPU_SET(cpu, &only);
            sched_setaffinity(0, sizeof only, &only);
        }
        PrepareProgramEnvironment(environment);
        ExecRodaziro(arguments);
        _exit(127);
    }
    close(inputPipe[0]);
    close(outputPipe[1]);
    input = inputPipe[1];
    output = outputPipe[0];
    signal(SIGPIPE, SIG_IGN);  // a program that ended early must not take the test with it
}

RunningRodaziro::~RunningRodaziro() {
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

void RunningRodaziro::Send(const std::string& text) {
    if (write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "the input did not reach the program";
    }
}

int RunningRodaziro::WaitFor(const std::vector<std::string>& texts,
                             std::chrono::milliseconds patience) {
    auto until = std::chrono::steady_clock::now() + patience;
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
    while (ReadSome(output, out, until)) {
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the program did not end in time";
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child = -1;
    ProgramResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = out;
    result.err = ReadWholeFile(scratch->Path("stderr"));
    return result;
}

ProgramResult SignalRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                             const std::string& awaited, int signalNumber,
                             const Environment& environment) {
    RunningRodaziro program(arguments, environment);
    program.Send(input);
    if (program.WaitFor({awaited}, SignalRunPatience) < 0) {
        program.Signal(SIGKILL);
    } else {
        program.Signal(signalNumber);
    }
    return program.Finish(SignalRunPatience);
}

pid_t SpawnRodaziro(const std::vector<std::string>& arguments, int in, int out, int err,
                    const Environment& environment, int ignoredSignal) {
    pid_t child = fork();
    if (child == 0) {
        if (ignoredSignal != 0) {
            signal(ignoredSignal, SIG_IGN);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        PrepareProgramEnvironment(environment);
        ExecRodaziro(arguments);
        _exit(127);
    }
    return child;
}

int AwaitRodaziro(pid_t child) {
    auto until = std::chrono::steady_clock::now() + SignalRunPatience;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the program did not end";
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ReadUntilShown(int fd, std::string& shown, const std::string& text, size_t from) {
    auto until = std::chrono::steady_clock::now() + SignalRunPatience;
    while (shown.find(text, from) == std::string::npos) {
        if (!ReadSome(fd, shown, until)) {
            return false;
        }
    }
    return true;
}

/*
 * Launches a program in the background with its output going to files, and builds on that a
 * service whose socket, error output and recording lie in one scratch folder. A test learns of the
 * child's progress by polling those files, steers it with signals and reaches it through irsend.
 * The process id is the state they share: the launch sets it, Finish clears it, and the signals
 * sent here depend on it.
 */
#include "service_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& command,
                                     const Environment& environment, const std::string& outputPath,
                                     const std::string& errorPath) {
    // With SIGPIPE ignored, a write to a pipe or socket whose reader has gone fails with EPIPE and
    // does not end the test process.
    signal(SIGPIPE, SIG_IGN);
    ProgramLaunch launch;
    launch.command = command;
    launch.environment = environment;
    launch.in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    launch.out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    launch.err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    child = LaunchProgram(launch);
    close(launch.in);
    close(launch.out);
    close(launch.err);
}

BackgroundProgram::~BackgroundProgram() {
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

bool BackgroundProgram::Shows(const std::string& path, const std::string& text,
                              std::chrono::milliseconds patience) const {
    auto until = std::chrono::steady_clock::now() + patience;
    while (ReadWholeFile(path).find(text) == std::string::npos) {
        // The deadline is checked only after a failed look, so the file is read at least once even
        // with no patience.
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void BackgroundProgram::Signal(int signalNumber) const {
    if (child > 0) {
        kill(child, signalNumber);
    }
}

bool BackgroundProgram::Running() {
    // With WNOHANG, waitpid gives 0 only while the child exists and has not ended.
    return child > 0 && waitpid(child, nullptr, WNOHANG) == 0;
}

int BackgroundProgram::Finish(std::chrono::milliseconds patience) {
    int status = AwaitProgram(child, patience);
    // The id may be given to another process once the child is reaped, so neither Signal nor the
    // destructor may use it again.
    child = -1;
    return status;
}

ServiceRun::ServiceRun(const std::vector<std::string>& arguments, const Environment& environment)
    : socket(dir.Path("lircd")) {
    Environment settings = {{"RODAZIRO_CLOCK", "paced"}, {"RODAZIRO_SIM_TX", dir.Path("sent.txt")}};
    settings.insert(settings.end(), environment.begin(), environment.end());
    std::vector<std::string> command = {RODAZIROD_BINARY, "--socket", socket};
    command.insert(command.end(), arguments.begin(), arguments.end());
    service = std::make_unique<BackgroundProgram>(command, settings, dir.Path("service.out"),
                                                  dir.Path("service.err"));
    serving = service->Shows(dir.Path("service.err"), "rodazirod: serving ", ServicePatience);
    // An ASSERT cannot be used in a constructor, so the outcome is also kept for the test to check
    // through Serving().
    EXPECT_TRUE(serving) << Errors();
}

ServiceRun::~ServiceRun() = default;

ProgramResult ServiceRun::Irsend(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"irsend", "-d", socket};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, "");
}

std::string ServiceRun::Errors() const {
    return ReadWholeFile(dir.Path("service.err"));
}

std::string ServiceRun::Recording() const {
    return ReadWholeFile(dir.Path("sent.txt"));
}

#include "platform/machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "platform/program.h"

Machine machine;
volatile sig_atomic_t pendingSignal = 0;

namespace {

const char* const ComVariables[4] = {"RODAZIRO_COM1", "RODAZIRO_COM2", "RODAZIRO_COM3",
                                     "RODAZIRO_COM4"};

// The longest access cost accepted: a second, far beyond any real bus.
constexpr long long MaxAccessNanoseconds = 1000000000;

// The signals that end the program, and those of a job that is stopped and continued.
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int JobSignals[] = {SIGTSTP, SIGCONT};

// An ending signal is never overwritten by a stop or a continue that comes after it.
void OnSignal(int number) {
    bool ending = number != SIGTSTP && number != SIGCONT;
    if (ending || pendingSignal == 0 || pendingSignal == SIGTSTP || pendingSignal == SIGCONT) {
        pendingSignal = number;
    }
}

// A signal that was ignored when the program started (SIGHUP under nohup) stays ignored.
void CatchSignal(int number) {
    struct sigaction before {};
    sigaction(number, nullptr, &before);
    if (before.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read must return and see the signal
    sigaction(number, &action, nullptr);
}

void InstallSignalHandlers() {
    for (int number : EndingSignals) {
        CatchSignal(number);
    }
    for (int number : JobSignals) {
        CatchSignal(number);
    }
    signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE where it is written
}

// Ctrl-Z: the terminal as it was found, then stopped as any job is; on continuing, the terminal
// set for the program again and the raster drawn again.
void StopAsJob() {
    SuspendGraphicsMode();
    WriteConsoleOut();
    RestoreTerminal();
    struct sigaction caught {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &caught);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &caught, nullptr);
    if (pendingSignal == SIGCONT) {
        pendingSignal = 0;
    }
    TakeTerminalAgain(true);
    ResumeGraphicsMode();
}

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

}  // namespace

int64_t HostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

VirtualTime HostElapsed() {
    return (HostNanoseconds() - machine.hostStartNanoseconds) * QuantaPerNanosecond;
}

// Virtual time may not run ahead of the host: wait until the host clock has caught up, sleeping
// while it is far ahead, and acting on a signal that comes meanwhile.
void PaceToHost() {
    constexpr VirtualTime SpinLimit = 2000 * QuantaPerMicrosecond;
    machine.hostHorizon = HostElapsed();
    while (machine.now > machine.hostHorizon) {
        VirtualTime ahead = machine.now - machine.hostHorizon;
        if (ahead > SpinLimit) {
            int64_t nanoseconds = static_cast<int64_t>(ahead / QuantaPerNanosecond);
            timespec pause{static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
            WaitForDescriptor(-1, 0, &pause);
        } else if (pendingSignal != 0) {
            ActOnSignal();
        }
        machine.hostHorizon = HostElapsed();
    }
}

bool WaitForDescriptor(int fd, short events, const timespec* timeout) {
    sigset_t caughtSignals;
    sigset_t duringWait;
    sigemptyset(&caughtSignals);
    for (int number : EndingSignals) {
        sigaddset(&caughtSignals, number);
    }
    for (int number : JobSignals) {
        sigaddset(&caughtSignals, number);
    }
    sigprocmask(SIG_BLOCK, &caughtSignals, &duringWait);
    if (pendingSignal != 0) {
        sigprocmask(SIG_SETMASK, &duringWait, nullptr);
        if (!machine.started) {
            return false;  // already ending: the signal changes nothing but the wait
        }
        ActOnSignal();
        return false;
    }
    pollfd request{fd, events, 0};
    int ready = ppoll(&request, fd >= 0 ? 1 : 0, timeout, &duringWait);
    int waitError = errno;
    sigprocmask(SIG_SETMASK, &duringWait, nullptr);
    if (ready < 0 && waitError == EINTR && pendingSignal != 0 && machine.started) {
        ActOnSignal();
    }
    return ready > 0;
}

bool ReadPlatformOptions(PlatformOptions& options, std::string& error) {
    options = PlatformOptions{};
    bool anyDevice = false;
    for (int index = 0; index < 4; ++index) {
        const char* value = std::getenv(ComVariables[index]);
        if (value == nullptr) {
            continue;
        }
        if (std::strcmp(value, "sim") == 0) {
            options.com[index] = {ComKind::Simulated, ""};
        } else if (value[0] == '\0' || std::strcmp(value, "none") == 0) {
            options.com[index] = {ComKind::None, ""};
        } else {
            options.com[index] = {ComKind::Device, value};
            anyDevice = true;
        }
    }

    std::string clock = Variable("RODAZIRO_CLOCK");
    if (clock.empty()) {
        options.clock = anyDevice ? ClockKind::Host : ClockKind::Paced;
    } else if (clock == "paced") {
        options.clock = ClockKind::Paced;
    } else if (clock == "fast") {
        options.clock = ClockKind::Fast;
    } else if (clock == "host") {
        options.clock = ClockKind::Host;
    } else {
        error = "RODAZIRO_CLOCK must be paced, fast or host, not '" + clock + "'";
        return false;
    }
    if (anyDevice) {
        options.clock = ClockKind::Host;  // a real UART lives in real time
    }

    std::string access = Variable("RODAZIRO_SIM_ACCESS_NS");
    if (!access.empty()) {
        char* end = nullptr;
        errno = 0;
        long long nanoseconds = std::strtoll(access.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || nanoseconds < 1 || nanoseconds > MaxAccessNanoseconds) {
            error = "RODAZIRO_SIM_ACCESS_NS must be a whole number of nanoseconds from 1 to " +
                    std::to_string(MaxAccessNanoseconds) + ", not '" + access + "'";
            return false;
        }
        options.accessCost = nanoseconds * QuantaPerNanosecond;
    }

    options.sceneFile = Variable("RODAZIRO_SIM_RX");
    std::string receiverLevel = Variable("RODAZIRO_SIM_RX_LEVEL");
    if (receiverLevel == "low") {
        options.receiverActiveLow = true;
    } else if (!receiverLevel.empty() && receiverLevel != "high") {
        error = "RODAZIRO_SIM_RX_LEVEL must be high or low, not '" + receiverLevel + "'";
        return false;
    }

    options.recordingFile = Variable("RODAZIRO_SIM_TX");
    std::string wiring = Variable("RODAZIRO_SIM_TX_LEVEL");
    if (wiring.empty() || wiring == "high") {
        options.transmitterWiring = TransmitterWiring::High;
    } else if (wiring == "low") {
        options.transmitterWiring = TransmitterWiring::Low;
    } else if (wiring == "led") {
        options.transmitterWiring = TransmitterWiring::Led;
    } else {
        error = "RODAZIRO_SIM_TX_LEVEL must be high, low or led, not '" + wiring + "'";
        return false;
    }
    return true;
}

bool StartPlatform(const PlatformOptions& options, int argc, char** argv, std::string& error) {
    if (machine.started) {
        StopPlatform();
    }
    machine = Machine();
    pendingSignal = 0;
    machine.options = options;
    machine.argumentCount = argc;
    machine.arguments = argv;
    machine.hostStartNanoseconds = HostNanoseconds();
    ResetIntervalTimer();
    if (!options.sceneFile.empty() && !LoadScene(options.sceneFile, error)) {
        return false;
    }
    StartRecording();
    if (!machine.recorder.active && !options.recordingFile.empty()) {
        error = "cannot write the recording '" + options.recordingFile + "': " +
                std::strerror(errno);
        return false;
    }
    machine.started = true;
    InstallSignalHandlers();
    StartKeyboard();
    return true;
}

void StopPlatform() {
    if (!machine.started) {
        return;
    }
    machine.started = false;
    FinishRecording();
    ResetPortRouting();
    CloseAllTextFiles();
    LeaveGraphicsMode();
    WriteConsoleOut();
    RestoreTerminal();
}

void EndProgram(int status) {
    StopPlatform();
    std::fflush(stderr);
    _exit(status == 0 ? machine.consoleFailureStatus : status);
}

void EndForSignal() {
    int number = pendingSignal;
    pendingSignal = 0;
    machine.endingForSignal = true;
    EndProgram(128 + number);
}

void ActOnSignal() {
    switch (pendingSignal) {
        case 0:
            return;
        case SIGTSTP:
            pendingSignal = 0;
            StopAsJob();
            return;
        case SIGCONT:
            // Continued after a stop the program did not see (SIGSTOP): set its terminal again.
            pendingSignal = 0;
            TakeTerminalAgain(false);
            ResumeGraphicsMode();
            return;
        default:
            EndForSignal();
    }
}

namespace {

// One line on standard error, whole. Returns 0, or the errno with which standard error failed
// for good; once it has, nothing more is tried.
int WriteReportLine(const std::string& line) {
    if (machine.reportsFailed) {
        return 0;
    }
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t written = write(STDERR_FILENO, data, left);
        if (written > 0) {
            data += written;
            left -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitForDescriptor(STDERR_FILENO, POLLOUT, nullptr);
        } else {
            machine.reportsFailed = true;
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
}

}  // namespace

void EndForConsoleFailure(int fd, int error) {
    if (machine.consoleFailureStatus != 0) {
        return;  // reported already; the end is under way
    }
    machine.consoleFailureStatus = error == EPIPE ? 128 + SIGPIPE : 1;
    if (fd == STDOUT_FILENO) {
        machine.console.clear();
        machine.consoleFailed = true;
    }
    if (error != EPIPE && fd != STDERR_FILENO && !machine.endingForSignal) {
        const char* stream = fd == STDIN_FILENO ? "read standard input" : "write standard output";
        WriteReportLine(std::string("rodaziro: cannot ") + stream + ": " + std::strerror(error) +
                        "\n");
    }
    if (machine.started) {
        EndProgram(machine.consoleFailureStatus);
    }
}

void ReportProblem(const char* text) {
    // The console first, so that on a terminal the report does not land inside an answer line.
    WriteConsoleOut();
    int error = WriteReportLine(std::string("rodaziro: ") + text + "\n");
    if (error != 0) {
        EndForConsoleFailure(STDERR_FILENO, error);
    }
}

int ArgumentCount() { return machine.argumentCount > 0 ? machine.argumentCount - 1 : 0; }

const char* ArgumentText(int index) {
    if (index < 1 || index > ArgumentCount()) {
        return "";
    }
    return machine.arguments[index];
}

VirtualTime MachineTime() { return CurrentTime(); }

void AdvanceMachineTime(VirtualTime duration) {
    if (machine.options.clock != ClockKind::Host) {
        machine.now += duration;
    }
}

void SetMachineClock(VirtualTime time) {
    machine.hostStartNanoseconds =
        HostNanoseconds() - static_cast<int64_t>(time / QuantaPerNanosecond);
    if (machine.options.clock != ClockKind::Host) {
        machine.now = time;
        machine.hostHorizon = time;
    }
}

uint64_t PortAccessCount() { return machine.portAccesses; }
int InterruptDisableCount() { return machine.interruptDisables; }
int InterruptEnableCount() { return machine.interruptEnables; }
bool InterruptsEnabled() { return machine.interruptsEnabled; }

const std::vector<RegisterWrite>& SimRegisterWrites(int comIndex) {
    return machine.uart[comIndex].writes;
}

const std::string& CapturedConsole() { return machine.console; }
void ClearCapturedConsole() { machine.console.clear(); }
const std::string& CapturedRecording() { return machine.recording; }

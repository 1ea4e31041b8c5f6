/*
 * Reads the platform's settings from the environment, starts and stops the one global machine, and
 * holds its virtual time back to the host clock. ReadPlatformOptions only checks and fills the
 * options; StartPlatform then replaces the whole machine state and puts them to use. A signal
 * merely leaves its number in pendingSignal, which EndForSignal turns into an orderly end through
 * EndProgram and StopPlatform. The short functions at the end give access to the machine's
 * arguments, clock, counters and captured output.
 */
#include "platform/machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/lirc_device.h"
#include "platform/program.h"

Machine machine;
volatile sig_atomic_t pendingSignal = 0;

namespace {

const char* const ComVariables[4] = {"RODAZIRO_COM1", "RODAZIRO_COM2", "RODAZIRO_COM3",
                                     "RODAZIRO_COM4"};

// The longest access cost accepted: a second, far beyond any real bus.
constexpr long long MaxAccessNanoseconds = 1000000000;

// Only stores the number, as little else may be done inside a signal handler; a second signal
// before the first is handled replaces it.
void OnSignal(int number) { pendingSignal = number; }

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read must return and see the signal
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Writing to a pipe whose reader is gone then fails with EPIPE instead of killing the process
    // before the terminal is restored.
    signal(SIGPIPE, SIG_IGN);
}

// An unset variable and an empty one look the same to callers, which take both as the default.
const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

}  // namespace

int64_t HostNanoseconds() {
    timespec now{};
    // The monotonic clock does not jump when the wall clock is set, so differences between two
    // readings stay meaningful.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

VirtualTime HostElapsed() {
    return (HostNanoseconds() - machine.hostStartNanoseconds) * QuantaPerNanosecond;
}

// Virtual time may not run ahead of the host: wait until the host clock has caught up.
void PaceToHost() {
    if (LircDevicesOpen()) {
        LircPaceToHost();  // the host clock less the lag, the devices drained meanwhile
        return;
    }
    // The horizon is the host time last seen; virtual time up to it needs no wait.
    machine.hostHorizon = HostElapsed();
    while (machine.now > machine.hostHorizon) {
        VirtualTime ahead = machine.now - machine.hostHorizon;
        // Leads above two milliseconds are slept away, shorter ones spun on the clock for
        // precision. A signal cuts nanosleep short, so the loop measures the lead afresh each
        // time.
        if (ahead > 2000 * QuantaPerMicrosecond) {
            timespec pause{0, static_cast<long>(ahead / QuantaPerNanosecond)};
            nanosleep(&pause, nullptr);
        }
        machine.hostHorizon = HostElapsed();
    }
}

bool ReadPlatformOptions(PlatformOptions& options, std::string& error) {
    options = PlatformOptions{};
    bool anyDevice = false;
    int lircIndex = -1;
    int serialIndex = -1;
    for (int index = 0; index < 4; ++index) {
        const char* value = std::getenv(ComVariables[index]);
        // Unset keeps the default from PlatformOptions, while an empty value, like "none",
        // explicitly selects no port.
        if (value == nullptr) {
            continue;
        }
        if (std::strcmp(value, "sim") == 0) {
            options.com[index] = {ComKind::Simulated, ""};
        } else if (value[0] == '\0' || std::strcmp(value, "none") == 0) {
            options.com[index] = {ComKind::None, ""};
        } else if (NamesLircDevice(value)) {
            options.com[index] = {ComKind::Lirc, value};
            // The first such port is remembered, to be named in the messages below.
            lircIndex = lircIndex < 0 ? index : lircIndex;
        } else {
            options.com[index] = {ComKind::Device, value};
            anyDevice = true;
            serialIndex = serialIndex < 0 ? index : serialIndex;
        }
    }

    std::string clock = Variable("RODAZIRO_CLOCK");
    if (clock.empty()) {
        // Without a choice in RODAZIRO_CLOCK, one serial device is enough to select the host
        // clock.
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
    // Comes after the parsing, so a misspelt clock is still reported, but a valid "fast" or
    // "paced" gives way to the serial device.
    if (anyDevice) {
        options.clock = ClockKind::Host;  // a real UART lives in real time
    }
    if (lircIndex >= 0) {
        // A kernel IR device runs on virtual time held behind the host clock; a real UART needs
        // the host clock itself, and nothing joins the two.
        std::string variable = ComVariables[lircIndex];
        std::string device = variable + "=" + options.com[lircIndex].devicePath;
        if (serialIndex >= 0) {
            error = device + " is a kernel IR device and " + ComVariables[serialIndex] + "=" +
                    options.com[serialIndex].devicePath +
                    " a serial port: the two cannot run together; use one of them";
            return false;
        }
        // Here an explicit other clock is an error rather than overridden, unlike with a serial
        // port.
        if (!clock.empty() && clock != "paced") {
            error = "RODAZIRO_CLOCK=" + clock + " cannot run with a kernel IR device (" + device +
                    "): it keeps its own time behind the host clock; leave RODAZIRO_CLOCK unset";
            return false;
        }
        options.clock = ClockKind::Paced;
        std::string problem = LircSettingsProblem();
        if (!problem.empty()) {
            error = problem;
            return false;
        }
    }

    std::string access = Variable("RODAZIRO_SIM_ACCESS_NS");
    if (!access.empty()) {
        char* end = nullptr;
        errno = 0;
        long long nanoseconds = std::strtoll(access.c_str(), &end, 10);
        // The whole text must be a number: "250" passes, "250ns" stops at the "n" and is refused,
        // and an overflow shows in errno, which is why it is cleared first.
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
        // "high" and an empty value both leave the default in place.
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
    // A second start first closes the running machine's files and restores the terminal, before
    // its state is overwritten below.
    if (machine.started) {
        StopPlatform();
    }
    machine = Machine();
    pendingSignal = 0;
    machine.options = options;
    machine.argumentCount = argc;
    machine.arguments = argv;
    // Must follow the reset of machine, which would wipe it; HostElapsed counts from this moment.
    machine.hostStartNanoseconds = HostNanoseconds();
    ResetIntervalTimer();
    if (!options.sceneFile.empty() && !LoadScene(options.sceneFile, error)) {
        return false;
    }
    StartRecording();
    if (!machine.recorder.active && !options.recordingFile.empty()) {
        // errno still has to hold the reason from StartRecording, so no other call may come
        // between.
        error = "cannot write the recording '" + options.recordingFile + "': " +
                std::strerror(errno);
        return false;
    }
    // Set only once scene and recording are ready: after a failed start StopPlatform does nothing,
    // and neither signal handlers nor keyboard have been touched.
    machine.started = true;
    InstallSignalHandlers();
    StartKeyboard();
    return true;
}

void StopPlatform() {
    if (!machine.started) {
        return;
    }
    // Cleared before the work, so a repeated call returns at once.
    machine.started = false;
    FinishRecording();
    ResetPortRouting();
    CloseAllTextFiles();
    LeaveGraphicsMode();
    // Waiting console output goes out before the terminal gets its old settings back.
    WriteConsoleOut();
    RestoreTerminal();
}

void EndProgram(int status) {
    StopPlatform();
    std::fflush(stderr);
    // _exit skips exit handlers, static destructors and stdio flushing, hence the explicit flush
    // of stderr above.
    _exit(status);
}

void EndForSignal() {
    int number = pendingSignal;
    pendingSignal = 0;
    // The shell's convention for death by signal: SIGINT, number 2, gives status 130.
    EndProgram(128 + number);
}

void ReportProblem(const char* text) {
    // The console first, so that on a terminal the report does not land inside an answer line.
    WriteConsoleOut();
    std::string line = std::string("rodaziro: ") + text + "\n";
    // One unbuffered write keeps the line together; a failure has nowhere to be reported, so the
    // result is dropped.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// The program's name is not counted: argc 3 gives 2, and argc 0 gives 0 rather than -1.
int ArgumentCount() { return machine.argumentCount > 0 ? machine.argumentCount - 1 : 0; }

const char* ArgumentText(int index) {
    // Arguments count from 1; index 0 and those past the end yield an empty text, never a null
    // pointer.
    if (index < 1 || index > ArgumentCount()) {
        return "";
    }
    return machine.arguments[index];
}

VirtualTime MachineTime() { return CurrentTime(); }

void AdvanceMachineTime(VirtualTime duration) {
    // Under the host clock the call adds nothing to machine.now.
    if (machine.options.clock != ClockKind::Host) {
        machine.now += duration;
    }
}

uint64_t PortAccessCount() { return machine.portAccesses; }
int InterruptDisableCount() { return machine.interruptDisables; }
int InterruptEnableCount() { return machine.interruptEnables; }
bool InterruptsEnabled() { return machine.interruptsEnabled; }

const std::vector<RegisterWrite>& SimRegisterWrites(int comIndex) {
    // A reference into the live machine, not a snapshot: later writes show in it, and
    // StartPlatform resets it. The index is not checked.
    return machine.uart[comIndex].writes;
}

const std::string& CapturedConsole() { return machine.console; }
void ClearCapturedConsole() { machine.console.clear(); }
const std::string& CapturedRecording() { return machine.recording; }

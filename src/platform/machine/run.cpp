#include "platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/kernel_ir/lirc_device.h"
#include "platform/machine/interval_timer.h"
#include "platform/machine/port_routing.h"
#include "platform/machine/run.h"
#include "platform/machine/signals.h"
#include "platform/machine/virtual_clock.h"
#include "platform/program.h"
#include "platform/sim_port/scene.h"
#include "platform/sim_port/scene_text.h"
#include "platform/sim_port/sim_uart.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/visible_text.h"
#include "platform/text_files/text_files.h"

namespace {

const char* const ComVariables[4] = {"RODAZIRO_COM1", "RODAZIRO_COM2", "RODAZIRO_COM3",
                                     "RODAZIRO_COM4"};

constexpr int OutputFailureStatus = 1;

// The longest access cost accepted: a second, far beyond any real bus.
constexpr long long MaxAccessNanoseconds = 1000000000;

bool started = false;
int argumentCount = 0;
char** arguments = nullptr;
bool verbose = false;                  // RODAZIRO_VERBOSE: ReportActivity writes its lines
std::string programName = "rodaziro";  // of the report lines

// How the console failed, for the end of the run.
bool reportsFailed = false;    // standard error failed for good
int consoleFailureStatus = 0;  // the status a failed console ends the program with, or 0

constexpr int PortFailureStatus = 1;

void (*endStep)(int status) = nullptr;

// A standard stream that the caller closed would be taken by the next file opened, and the
// console, the prompts or the notices would land in the user's recording or key-code file.
void OpenClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one, the lower ones being open already.
        int opened = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != stream) {
            dup2(opened, stream);
            close(opened);
        }
    }
}

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// One line on standard error, whole. Returns 0, or the errno with which standard error failed
// for good; once it has, nothing more is tried. A standard error that nobody reads holds up no
// signal: it is waited for as the console is, in pieces that a pipe ready for them takes at
// once, and at the end for a signal only what goes at once is written.
int WriteReportLine(const std::string& line) {
    if (reportsFailed) {
        return 0;
    }
    const timespec atOnce{0, 0};
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        bool atEnd = !RunGoingOn();
        if (!WaitForDescriptor(STDERR_FILENO, POLLOUT,
                               atEnd && EndingForSignal() ? &atOnce : nullptr) &&
            atEnd) {
            return 0;  // a signal ends even the last wait
        }
        ssize_t written = write(STDERR_FILENO, data, std::min(left, size_t{PIPE_BUF}));
        if (written > 0) {
            data += written;
            left -= static_cast<size_t>(written);
        } else if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            reportsFailed = true;
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
}

}  // namespace

bool ReadPlatformOptions(PlatformOptions& options, std::string& error) {
    options = PlatformOptions{};
    bool anyDevice = false;
    int lircIndex = -1;
    int serialIndex = -1;
    // A path no system call takes is refused whole, before it is echoed in other messages.
    for (const char* variable : {ComVariables[0], ComVariables[1], ComVariables[2], ComVariables[3],
                                 "RODAZIRO_SIM_RX", "RODAZIRO_SIM_TX"}) {
        std::string value = Variable(variable);
        if (value.size() >= PATH_MAX) {
            error = std::string(variable) + " must name a file in fewer than " +
                    std::to_string(PATH_MAX) + " characters, not " + QuoteSetting(value);
            return false;
        }
    }
    for (int index = 0; index < 4; ++index) {
        const char* value = std::getenv(ComVariables[index]);
        if (value == nullptr) {
            continue;
        }
        if (std::strcmp(value, "sim") == 0) {
            options.com[index] = {ComKind::Simulated, ""};
        } else if (value[0] == '\0' || std::strcmp(value, "none") == 0) {
            options.com[index] = {ComKind::None, ""};
        } else if (NamesLircDevice(value)) {
            options.com[index] = {ComKind::Lirc, value};
            lircIndex = lircIndex < 0 ? index : lircIndex;
        } else {
            options.com[index] = {ComKind::Device, value};
            anyDevice = true;
            serialIndex = serialIndex < 0 ? index : serialIndex;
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
        error = "RODAZIRO_CLOCK must be paced, fast or host, not " + QuoteSetting(clock);
        return false;
    }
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
        int64_t nanoseconds = 0;
        if (!ParseSettingNumber(access, 1, MaxAccessNanoseconds, nanoseconds)) {
            error = "RODAZIRO_SIM_ACCESS_NS must be a whole number of nanoseconds from 1 to " +
                    std::to_string(MaxAccessNanoseconds) + ", not " + QuoteSetting(access);
            return false;
        }
        options.accessCost = nanoseconds * QuantaPerNanosecond;
    }

    options.sceneFile = Variable("RODAZIRO_SIM_RX");
    std::string receiverLevel = Variable("RODAZIRO_SIM_RX_LEVEL");
    if (receiverLevel == "low") {
        options.receiverActiveLow = true;
    } else if (!receiverLevel.empty() && receiverLevel != "high") {
        error = "RODAZIRO_SIM_RX_LEVEL must be high or low, not " + QuoteSetting(receiverLevel);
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
        error = "RODAZIRO_SIM_TX_LEVEL must be high, low or led, not " + QuoteSetting(wiring);
        return false;
    }

    std::string verbose = Variable("RODAZIRO_VERBOSE");
    if (verbose == "1") {
        options.verbose = true;
    } else if (!verbose.empty() && verbose != "0") {
        error = "RODAZIRO_VERBOSE must be 0 or 1, not " + QuoteSetting(verbose);
        return false;
    }
    return true;
}

bool StartPlatform(const PlatformOptions& options, int argc, char** argv, std::string& error) {
    OpenClosedStandardStreams();
    if (started) {
        StopPlatform();
    }
    ResetTextFiles();
    ResetScene();
    ResetSimUarts(options);
    ResetKeyboardAndConsole(options);
    ConfigureGraphics(options);
    ResetSignals();
    StartPortRouting(options);
    argumentCount = argc;
    arguments = argv;
    verbose = options.verbose;
    programName = options.programName;
    reportsFailed = false;
    consoleFailureStatus = 0;
    endStep = nullptr;
    ResetVirtualClock(options.clock, options.accessCost);
    ResetIntervalTimer();
    InstallSignalHandlers();  // before the scene, whose reading a signal must be able to end
    if (!options.sceneFile.empty() && !LoadScene(options.sceneFile, error)) {
        return false;
    }
    NoteRunFile(options.sceneFile, "the scene that RODAZIRO_SIM_RX plays");
    // Opening the recording empties its file: that must not be one the run reads.
    std::vector<std::string> inputs = options.inputFiles;
    inputs.insert(inputs.begin(), options.sceneFile);
    for (const std::string& input : inputs) {
        if (SameRegularFile(options.recordingFile, input)) {
            error =
                "RODAZIRO_SIM_TX names '" + options.recordingFile + "', " +
                (input == options.sceneFile ? "the scene that RODAZIRO_SIM_RX plays"
                                            : "the file '" + input + "' that the program reads") +
                ": recording into it would destroy it";
            return false;
        }
    }
    if (!StartRecording()) {
        error =
            "cannot write the recording '" + options.recordingFile + "': " + std::strerror(errno);
        return false;
    }
    NoteRunFile(options.recordingFile, "the recording of RODAZIRO_SIM_TX");
    started = true;
    if (options.readsKeyboard) {
        StartKeyboard();
    }
    return true;
}

void StopPlatform() {
    if (!started) {
        return;
    }
    started = false;
    FinishRecording();
    ResetPortRouting();
    CloseAllTextFiles();
    LeaveGraphicsMode();
    WriteConsoleOut();
    RestoreTerminal();
}

void SetEndStep(void (*step)(int status)) {
    endStep = step;
}

void EndProgram(int status) {
    if (endStep != nullptr && started) {
        // Once: a step that ends the program itself goes on with the platform's end.
        void (*step)(int) = endStep;
        endStep = nullptr;
        step(status);
    }
    StopPlatform();
    // An output the user asked for that failed makes the run a failure, as a file error does.
    if (status == 0 && RecordingFailed()) {
        status = OutputFailureStatus;
    }
    std::fflush(stderr);
    DieOfSignalThatDumpsCore();
    _exit(status == 0 ? consoleFailureStatus : status);
}

bool RunGoingOn() {
    return started;
}

void EndForConsoleFailure(int fd, int error) {
    if (consoleFailureStatus != 0) {
        return;  // reported already; the end is under way
    }
    consoleFailureStatus = error == EPIPE ? 128 + SIGPIPE : 1;
    if (fd == STDOUT_FILENO) {
        AbandonConsoleOutput();
    }
    if (error != EPIPE && fd != STDERR_FILENO && !EndingForSignal()) {
        const char* stream = fd == STDIN_FILENO ? "read standard input" : "write standard output";
        WriteReportLine(programName + ": cannot " + stream + ": " + std::strerror(error) + "\n");
    }
    if (started) {
        EndProgram(consoleFailureStatus);
    }
}

void EndForPortFailure(const std::string& text) {
    ReportProblem(text.c_str());
    if (started) {
        EndProgram(PortFailureStatus);
    }
}

std::string QuoteSetting(const std::string& value) {
    return QuoteSceneValue(value);
}

bool ParseSettingNumber(const std::string& text, int64_t lowest, int64_t highest, int64_t& value) {
    // Digits only: strtoll would also take leading blanks and a sign.
    constexpr size_t MostDigits = 18;
    if (text.empty() || text.size() > MostDigits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int64_t number = std::stoll(text);
    if (number < lowest || number > highest) {
        return false;
    }
    value = number;
    return true;
}

void ReportActivity(const char* text) {
    if (verbose) {
        ReportProblem(text);
    }
}

void ReportProblem(const char* text) {
    // The console first, so that on a terminal the report does not land inside an answer line.
    WriteConsoleOut();
    // Names and lines from the user's files are in it: nothing of them may act on the terminal.
    int error = WriteReportLine(programName + ": " + VisibleText(text, std::strlen(text)) + "\n");
    if (error != 0) {
        EndForConsoleFailure(STDERR_FILENO, error);
    }
}

int ArgumentCount() {
    return argumentCount > 0 ? argumentCount - 1 : 0;
}

const char* ArgumentText(int index) {
    if (index < 1 || index > ArgumentCount()) {
        return "";
    }
    return arguments[index];
}

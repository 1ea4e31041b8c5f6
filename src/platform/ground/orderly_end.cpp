#include "platform/ground/orderly_end.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/ground/hooks.h"
#include "platform/ground/run_state.h"
#include "platform/ground/visible_text.h"
#include "platform/ground/wait.h"
#include "platform/program.h"

namespace {

constexpr int OutputFailureStatus = 1;
constexpr int PortFailureStatus = 1;

struct OrderlyEnd {
    int argumentCount = 0;
    char** arguments = nullptr;
    std::string programName = "rodaziro";  // of the lines on standard error
    bool verbose = false;                  // RODAZIRO_VERBOSE: ReportActivity writes its lines
    bool reportsFailed = false;            // standard error failed for good
    int consoleFailureStatus = 0;  // the status a failed console ends the program with, or 0
    bool outputFailed = false;
    int endingSignal = 0;
    void (*endStep)(int status) = nullptr;
};

OrderlyEnd end;
// The recording, the ports, the text files, the graphics and the console: room for each.
Hooks<8> finishers;
Hooks<2> beforeReport;

// One line on standard error, whole. Returns 0, or the errno with which standard error failed
// for good; once it has, nothing more is tried. A standard error that nobody reads holds up no
// signal: it is waited for as the console is, in pieces that a pipe ready for them takes at
// once, and at the end for a signal only what goes at once is written.
int WriteReportLine(const std::string& line) {
    if (end.reportsFailed) {
        return 0;
    }
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        bool atEnd = !RunGoingOn();
        WaitEnd waited = WaitForDescriptor(STDERR_FILENO, POLLOUT,
                                           atEnd && EndingForSignal() ? AtOnce : NoDeadline);
        if (waited != WaitEnd::Ready) {
            if (atEnd && waited != WaitEnd::Source) {
                return 0;  // a signal ends even the last wait
            }
            continue;  // woken for something else
        }
        ssize_t written = write(STDERR_FILENO, data, std::min(left, size_t{PIPE_BUF}));
        if (written > 0) {
            data += written;
            left -= static_cast<size_t>(written);
        } else if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            end.reportsFailed = true;
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
}

// The last step of an end for a signal whose default action dumps core (SIGQUIT): the process
// dies of it. For any other end it returns.
void DieOfSignalThatDumpsCore() {
    if (end.endingSignal != SIGQUIT) {
        return;
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGQUIT, &standard, nullptr);
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGQUIT);
    sigprocmask(SIG_UNBLOCK, &quit, nullptr);
    raise(SIGQUIT);
}

}  // namespace

void ResetOrderlyEnd(int argc, char** argv, const std::string& programName, bool verbose) {
    end = OrderlyEnd{};
    end.argumentCount = argc;
    end.arguments = argv;
    end.programName = programName;
    end.verbose = verbose;
    finishers.Clear();
    beforeReport.Clear();
    run_state_internal::runGoingOn = false;
    run_state_internal::endingForSignal = false;
}

void BeginRun() {
    run_state_internal::runGoingOn = true;
}

void AtOrderlyEnd(void (*finish)()) {
    finishers.Add(finish);
}

void BeforeEachReport(void (*writeOut)()) {
    beforeReport.Add(writeOut);
}

void FinishRun() {
    if (!RunGoingOn()) {
        return;
    }
    run_state_internal::runGoingOn = false;
    finishers.RunInReverse();
    finishers.Clear();
}

void SetEndStep(void (*step)(int status)) {
    end.endStep = step;
}

void EndProgram(int status) {
    if (end.endStep != nullptr && RunGoingOn()) {
        // Once: a step that ends the program itself goes on with the platform's end.
        void (*step)(int) = end.endStep;
        end.endStep = nullptr;
        step(status);
    }
    FinishRun();
    // An output the user asked for that failed makes the run a failure, as a file error does.
    if (status == 0 && end.outputFailed) {
        status = OutputFailureStatus;
    }
    std::fflush(stderr);
    DieOfSignalThatDumpsCore();
    _exit(status == 0 ? end.consoleFailureStatus : status);
}

void EndForSignal(int number) {
    run_state_internal::endingForSignal = true;
    end.endingSignal = number;
    EndProgram(128 + number);
}

void EndForConsoleFailure(int fd, int error) {
    if (end.consoleFailureStatus != 0) {
        return;  // reported already; the end is under way
    }
    end.consoleFailureStatus = error == EPIPE ? 128 + SIGPIPE : 1;
    if (error != EPIPE && fd != STDERR_FILENO && !EndingForSignal()) {
        const char* stream = fd == STDIN_FILENO ? "read standard input" : "write standard output";
        WriteReportLine(end.programName + ": cannot " + stream + ": " + std::strerror(error) +
                        "\n");
    }
    if (RunGoingOn()) {
        EndProgram(end.consoleFailureStatus);
    }
}

void EndForPortFailure(const std::string& text) {
    ReportProblem(text.c_str());
    if (RunGoingOn()) {
        EndProgram(PortFailureStatus);
    }
}

void NoteFailedOutput() {
    end.outputFailed = true;
}

void ReportActivity(const char* text) {
    if (end.verbose) {
        ReportProblem(text);
    }
}

void ReportProblem(const char* text) {
    beforeReport.RunInOrder();
    // Names and lines from the user's files are in it: nothing of them may act on the terminal.
    int error =
        WriteReportLine(end.programName + ": " + VisibleText(text, std::strlen(text)) + "\n");
    if (error != 0) {
        EndForConsoleFailure(STDERR_FILENO, error);
    }
}

int ArgumentCount() {
    return end.argumentCount > 0 ? end.argumentCount - 1 : 0;
}

const char* ArgumentText(int index) {
    if (index < 1 || index > ArgumentCount()) {
        return "";
    }
    return end.arguments[index];
}

#include "platform/machine/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "platform/machine/run.h"
#include "platform/program.h"
#include "platform/terminal/terminal.h"

namespace signals_internal {
volatile sig_atomic_t pendingSignal = 0;
}  // namespace signals_internal

using signals_internal::pendingSignal;

namespace {

// The signals that end the program, and those of a job that is stopped and continued. SIGQUIT
// (Ctrl-\) asks for a core dump as well, which the end gives it once the terminal is restored.
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int JobSignals[] = {SIGTSTP, SIGCONT};

bool endingForSignal = false;
int endingSignal = 0;

static_assert(std::atomic<int64_t>::is_always_lock_free, "a handler may store it");
std::atomic<int64_t>* wordSetOnSignal = nullptr;
int64_t valueSetOnSignal = 0;

// An ending signal is never overwritten by a stop or a continue that comes after it.
void OnSignal(int number) {
    bool ending = number != SIGTSTP && number != SIGCONT;
    if (ending || pendingSignal == 0 || pendingSignal == SIGTSTP || pendingSignal == SIGCONT) {
        pendingSignal = number;
    }
    if (wordSetOnSignal != nullptr) {
        wordSetOnSignal->store(valueSetOnSignal, std::memory_order_relaxed);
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

}  // namespace

void SetWordOnSignal(std::atomic<int64_t>& word, int64_t value) {
    valueSetOnSignal = value;
    wordSetOnSignal = &word;
}

void ResetSignals() {
    pendingSignal = 0;
    endingForSignal = false;
    endingSignal = 0;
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

void EndForSignal() {
    int number = pendingSignal;
    pendingSignal = 0;
    EndAsForSignal(number);
}

void EndAsForSignal(int number) {
    endingForSignal = true;
    endingSignal = number;
    EndProgram(128 + number);
}

void DieOfSignalThatDumpsCore() {
    if (endingSignal != SIGQUIT) {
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

bool EndingForSignal() {
    return endingForSignal;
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
        if (!RunGoingOn()) {
            return false;  // already ending: the signal changes nothing but the wait
        }
        ActOnSignal();
        return false;
    }
    pollfd request{fd, events, 0};
    int ready = ppoll(&request, fd >= 0 ? 1 : 0, timeout, &duringWait);
    int waitError = errno;
    sigprocmask(SIG_SETMASK, &duringWait, nullptr);
    if (ready < 0 && waitError == EINTR && pendingSignal != 0 && RunGoingOn()) {
        ActOnSignal();
    }
    return ready > 0;
}

int OpenGivingWayToSignals(const char* path, int flags, int mode) {
    int fd = -1;
    do {
        // After a stop (Ctrl-Z) the open is tried again.
        while (SignalPending()) {
            ActOnSignal();
        }
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteGivingWayToSignals(int fd, const char* data, size_t size, size_t& written) {
    const timespec atOnce{0, 0};
    written = 0;
    while (written < size) {
        ssize_t count = write(fd, data + written, size - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count == 0) {
            errno = EIO;
            return false;
        }
        bool atEnd = !RunGoingOn();
        if (errno == EINTR) {
            if (atEnd && pendingSignal != 0) {
                return false;  // a signal ends even the last write
            }
            if (!atEnd) {
                ActOnSignal();
            }
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (!WaitForDescriptor(fd, POLLOUT, atEnd && endingForSignal ? &atOnce : nullptr) &&
            atEnd) {
            errno = EINTR;
            return false;
        }
    }
    return true;
}

void MakeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

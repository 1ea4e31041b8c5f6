#include "platform/ground/signals.h"

#include "platform/program.h"

namespace signals_internal {
volatile sig_atomic_t anySignalPending = 0;
}  // namespace signals_internal

using signals_internal::anySignalPending;

namespace {

// In the order the program acts on them: a signal that ends the program comes before a stop or
// a continue that came with it. SIGQUIT (Ctrl-\) asks for a core dump as well.
constexpr int CaughtSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
constexpr int SignalRoom = 65;  // above every signal number Linux has

volatile sig_atomic_t pending[SignalRoom] = {};
void (*actions[SignalRoom])(int number) = {};

static_assert(std::atomic<int64_t>::is_always_lock_free, "a handler may store it");
std::atomic<int64_t>* wordSetOnSignal = nullptr;
int64_t valueSetOnSignal = 0;

void OnSignal(int number) {
    pending[number] = 1;
    anySignalPending = 1;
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

sigset_t MakeCaughtSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : CaughtSignalNumbers) {
        sigaddset(&set, number);
    }
    return set;
}

const sigset_t caughtSet = MakeCaughtSet();

}  // namespace

void SetWordOnSignal(std::atomic<int64_t>& word, int64_t value) {
    valueSetOnSignal = value;
    wordSetOnSignal = &word;
}

void ResetSignals() {
    for (int number : CaughtSignalNumbers) {
        pending[number] = 0;
        actions[number] = nullptr;
    }
    anySignalPending = 0;
}

void InstallSignalHandlers() {
    for (int number : CaughtSignalNumbers) {
        CatchSignal(number);
    }
    signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE where it is written
}

void SetSignalAction(int number, void (*action)(int number)) {
    if (number > 0 && number < SignalRoom) {
        actions[number] = action;
    }
}

void ActOnSignal() {
    // A signal that comes from here on is seen at the next look.
    anySignalPending = 0;
    for (int number : CaughtSignalNumbers) {
        if (pending[number] == 0) {
            continue;
        }
        pending[number] = 0;
        if (actions[number] != nullptr) {
            actions[number](number);
        }
    }
}

void ActAsOnSignal(int number) {
    if (number > 0 && number < SignalRoom && actions[number] != nullptr) {
        actions[number](number);
    }
}

const sigset_t& CaughtSignals() {
    return caughtSet;
}

void StopProcessAsJob() {
    struct sigaction caught {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &caught);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &caught, nullptr);
    // The continuation that woke the process is this stop's.
    pending[SIGCONT] = 0;
}

#include "platform/machine/signals.h"

#include "platform/program.h"

namespace signals_internal {
volatile sig_atomic_t pendingSignal = 0;
}  // namespace signals_internal

using signals_internal::pendingSignal;

namespace {

void OnSignal(int number) {
    pendingSignal = number;
}

}  // namespace

void ResetSignals() {
    pendingSignal = 0;
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read must return and see the signal
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void EndForSignal() {
    int number = pendingSignal;
    pendingSignal = 0;
    EndProgram(128 + number);
}

#pragma once

// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and those that stop and continue it
// as a job (SIGTSTP, SIGCONT): the handler only notes the signal, and the program acts on it at the
// next port access, wait, console write or file read, doing what was chosen for it
// (SetSignalAction, platform/program.h).

#include <atomic>
#include <csignal>
#include <cstdint>

namespace signals_internal {
// Written by the handler and by signals.cpp only; read through SignalPending.
extern volatile sig_atomic_t anySignalPending;
}  // namespace signals_internal

inline bool SignalPending() {
    return signals_internal::anySignalPending != 0;
}

// A word the handler sets to a value whenever a signal comes, after noting the signal: the
// clock's horizon, so that the next port access sees the signal without a look of its own.
void SetWordOnSignal(std::atomic<int64_t>& word, int64_t value);

// Forgets the signals of an earlier run and what was chosen for them, and installs the handlers.
void ResetSignals();
void InstallSignalHandlers();

// Acts on the pending signals, those that end the program first: each as chosen for it.
void ActOnSignal();
// Does what was chosen for this signal, when its cause is seen before the signal itself (a
// terminal's hang-up in a failed read, before its SIGHUP).
void ActAsOnSignal(int number);

// The caught signals, for a wait that lets them in only while it sleeps.
const sigset_t& CaughtSignals();

// Stops the process as its job control asks (SIGTSTP's default action) and returns once it is
// continued, that continuation already acted on.
void StopProcessAsJob();

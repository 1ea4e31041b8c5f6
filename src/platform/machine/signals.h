#pragma once

// The signals that end a run (SIGINT, SIGTERM, SIGHUP): the handler only notes the signal, and
// the run ends at the next port access, keyboard wait or console write.

#include <csignal>

namespace signals_internal {
// Written by the handler and by signals.cpp only; read through SignalPending.
extern volatile sig_atomic_t pendingSignal;
}  // namespace signals_internal

inline bool SignalPending() {
    return signals_internal::pendingSignal != 0;
}

// The same, as the flag itself, read only: for a loop in a library that cannot call the platform
// (the scene text reader) and must stop as soon as a signal comes.
inline const volatile sig_atomic_t& PendingSignalFlag() {
    return signals_internal::pendingSignal;
}

// Forgets a signal of an earlier run and installs the handlers.
void ResetSignals();
void InstallSignalHandlers();

// Ends the program in the orderly way with 128 plus the signal's number.
[[noreturn]] void EndForSignal();

#pragma once

// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and those that stop and continue it
// as a job (SIGTSTP, SIGCONT): the handler only notes the signal, and the run acts on it at the
// next port access, keyboard wait, console write or file read.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace signals_internal {
// Written by the handler and by signals.cpp only; read through SignalPending.
extern volatile sig_atomic_t pendingSignal;
}  // namespace signals_internal

inline bool SignalPending() {
    return signals_internal::pendingSignal != 0;
}

// A word the handler sets to a value whenever a signal comes, after noting the signal: the
// clock's horizon, so that the next port access sees the signal without a look of its own.
void SetWordOnSignal(std::atomic<int64_t>& word, int64_t value);

// Forgets a signal of an earlier run and installs the handlers.
void ResetSignals();
void InstallSignalHandlers();

// Ends the program in the orderly way with 128 plus the signal's number.
[[noreturn]] void EndForSignal();
// Ends the program as this signal would, when its cause is seen before the signal itself.
[[noreturn]] void EndAsForSignal(int number);
// Whether the program is ending for a signal: its last output is written only as far as it goes
// at once.
bool EndingForSignal();
// The last step of an end for a signal whose default action dumps core (SIGQUIT): the process
// dies of it, so that the system makes the core dump it asks for. For any other end it returns.
void DieOfSignalThatDumpsCore();
// Acts on the pending signal: ends the program, or stops it as a job and returns once it
// continues.
void ActOnSignal();

// Waits until fd is ready for the poll events (fd < 0: for none), the timeout has passed
// (nullptr: for ever) or a signal has come, and acts on the signal (while the program is ending
// it only stops the wait). The caught signals stay blocked from the last look at the pending
// signal until the wait has begun: one that came in between would otherwise be seen only after
// it. Returns whether fd is ready.
bool WaitForDescriptor(int fd, short events, const timespec* timeout);

// Opens a file as open(2) does, and acts on a signal that comes while the open waits (a FIFO
// waits for its other end), so that a signal ends the program there as anywhere.
int OpenGivingWayToSignals(const char* path, int flags, int mode = 0);

// Writes all of data to fd, a file the program opened itself: a FIFO or pipe in non-blocking mode
// whose reader stalls is waited for as WaitForDescriptor waits, so that a signal still ends the
// program; while the program ends for a signal, only what goes at once is written. False when a
// write failed (errno says why; EINTR: the end cut it short), with the bytes that went in
// written.
bool WriteGivingWayToSignals(int fd, const char* data, size_t size, size_t& written);
// Puts a file the program opened itself in non-blocking mode, for WriteGivingWayToSignals.
void MakeNonBlocking(int fd);

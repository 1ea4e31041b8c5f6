#pragma once

// Opening and writing files the program opened itself, so that a signal ends the program in the
// middle of them as anywhere: a FIFO that waits for its other end, a pipe whose reader stalls.

#include <cstddef>

// Opens a file as open(2) does, and acts on a signal that comes while the open waits (a FIFO
// waits for its other end).
int OpenGivingWayToSignals(const char* path, int flags, int mode = 0);

// Writes all of data to fd: a FIFO or pipe in non-blocking mode whose reader stalls is waited for
// in the one wait, so that a signal still ends the program; while the program ends for a signal,
// only what goes at once is written. False when a write failed (errno says why; EINTR: the end
// cut it short), with the bytes that went in written.
bool WriteGivingWayToSignals(int fd, const char* data, size_t size, size_t& written);
// Puts a file the program opened itself in non-blocking mode, for WriteGivingWayToSignals.
void MakeNonBlocking(int fd);

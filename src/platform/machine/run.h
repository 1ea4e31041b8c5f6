#pragma once

// The run as the other parts see it: whether it is going on, and its end when the console fails.

// Whether a run is going on: started, and its end not yet begun.
bool RunGoingOn();

// A console stream (STDIN_FILENO, STDOUT_FILENO or STDERR_FILENO) failed for good with this
// errno: one line on standard error, unless it is the failing one or a closed pipe, and the
// program ends in order with status 1, or 128 + SIGPIPE for a closed pipe. When the program is
// already ending, only the status is kept for it.
void EndForConsoleFailure(int fd, int error);

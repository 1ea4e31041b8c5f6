#pragma once

// The run as the other parts see it: whether it is going on, and its end when the console or a
// port fails.

#include <cstdint>
#include <string>

// Whether a run is going on: started, and its end not yet begun.
bool RunGoingOn();

// A console stream (STDIN_FILENO, STDOUT_FILENO or STDERR_FILENO) failed for good with this
// errno: one line on standard error, unless it is the failing one or a closed pipe, and the
// program ends in order with status 1, or 128 + SIGPIPE for a closed pipe. When the program is
// already ending, only the status is kept for it.
void EndForConsoleFailure(int fd, int error);

// A port stopped working (a device removed, a line hung up): the line on standard error, and the
// program ends in order with status 1, as for a failing console, so that nothing more goes to
// the port and nobody takes the run for a success. When the program is already ending, only the
// line is written.
void EndForPortFailure(const std::string& text);

// A setting's value as a message quotes it: cut short when it is long, as the scene's are.
std::string QuoteSetting(const std::string& value);

// A setting that is a whole number: digits only, from lowest to highest.
bool ParseSettingNumber(const std::string& text, int64_t lowest, int64_t highest, int64_t& value);

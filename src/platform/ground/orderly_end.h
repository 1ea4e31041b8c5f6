#pragma once

// The orderly end as a service of the ground: each part that holds something to finish at the
// end (the recording, the ports, the files, the terminal) registers it when it starts, and the
// end calls what is registered in the reverse order. Ending and reporting a problem are calls
// into here (platform/program.h: EndProgram, ReportProblem), never up into the run.

#include <string>

// The run's start: nothing registered, no end step, nothing failed; these arguments, the name
// that begins the lines on standard error, and whether ReportActivity writes its lines.
void ResetOrderlyEnd(int argc, char** argv, const std::string& programName, bool verbose);
// The run is going on from here: the end runs what was registered.
void BeginRun();

// What a part finishes at the end: run once, in the reverse order of registration.
void AtOrderlyEnd(void (*finish)());
// What comes before every line on standard error, so that it follows what the program showed
// (the console written out, so that on a terminal a report does not land inside an answer).
void BeforeEachReport(void (*writeOut)());

// Ends the run without leaving the process: the end step is not taken, the rest as EndProgram.
void FinishRun();

// What an ending signal does unless the program chose otherwise: the orderly end with 128 plus
// the signal's number, and for a signal whose default action dumps core (SIGQUIT), death by it
// at the very end, so that the system makes the core dump it asks for.
[[noreturn]] void EndForSignal(int number);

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

// An output the user asked for failed (the recording could not be written): it was said, and a
// run that would end with 0 ends with 1.
void NoteFailedOutput();

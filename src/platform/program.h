#pragma once

// Program arguments as given, without the program's name: ArgumentText(1) is the first.
int ArgumentCount();
const char* ArgumentText(int index);

// Ends the program in the orderly way: the program's own end step, then recordings completed,
// ports released, files closed with all that was written kept, the terminal restored. A port that
// stops working ends the program so too, with status 1.
[[noreturn]] void EndProgram(int status);

// A step of the program's own at the start of the orderly end, while ports and console still
// work: a service answers its client there before it goes. It runs once, with the status the
// program ends with; a run's start forgets it.
void SetEndStep(void (*step)(int status));

// What a signal does for the program, chosen after the run has started (a run's start chooses
// the orderly end with 128 plus the signal's number for SIGINT, SIGTERM, SIGHUP and SIGQUIT): a
// service ends with 0 on SIGTERM and reloads on SIGHUP. The action runs where the program acts on
// the signal (a port access, a wait, a console write, a file read), never in the handler, and
// may return.
void SetSignalAction(int number, void (*action)(int number));

// One line on standard error, for what the user must know about the platform.
void ReportProblem(const char* text);

// One line on standard error about what the program does, for a user who asked to see it
// (RODAZIRO_VERBOSE=1); nothing otherwise.
void ReportActivity(const char* text);

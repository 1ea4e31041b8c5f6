#pragma once

// Program arguments as given, without the program's name: ArgumentText(1) is the first.
int ArgumentCount();
const char* ArgumentText(int index);

// Ends the program in the orderly way: recordings completed, ports released, files closed with
// all that was written kept, the terminal restored.
[[noreturn]] void EndProgram(int status);

// One line on standard error, for what the user must know about the platform.
void ReportProblem(const char* text);

// One line on standard error about what the program does, for a user who asked to see it
// (RODAZIRO_VERBOSE=1); nothing otherwise.
void ReportActivity(const char* text);

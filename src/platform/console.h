#pragma once

void WriteText(const char* text);
void WriteText(const char* text, int length);
void WriteChar(char character);
// Text from a file or typed by the user: its control characters are shown as ^X or \xHH, so that
// none of them acts on the terminal.
void WriteVisibleText(const char* text, int length);
// The same of as much of the text as fits in `columns` columns of the screen, whole characters
// only, counted as the terminal shows them; returns the columns written.
int WriteVisibleTextWithin(const char* text, int length, int columns);
void WriteLineEnd();
void FlushConsole();

// Reads one answer line: echoed (control characters in their visible form) and editable on a
// terminal, ended by Enter (or LF / CR LF when
// the input is not a terminal). At most capacity characters are kept, the rest of the line is
// dropped; longerThanCapacity, when given, tells whether any was. Returns the number of characters
// kept; the buffer is NUL-terminated.
int ReadConsoleLine(char* buffer, int capacity, bool* longerThanCapacity = nullptr);

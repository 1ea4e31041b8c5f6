#pragma once

// Numbers as the console and the files show them: an integer in minimal width; a real rounded to
// a number of decimals, right-aligned in a field of a width (wider when it needs more).

// Both write into text (room for at least 64 characters) and return the length.
int FormatInteger(char* text, long value);
int FormatReal(char* text, double value, int width, int decimals);

void WriteInteger(long value);
void WriteReal(double value, int width, int decimals);

inline constexpr int NumberTextCapacity = 64;

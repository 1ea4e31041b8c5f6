#pragma once

#include <cstdint>

#include "common/text_line.h"

// Console answers: every answer is a whole line; what follows the number or character asked for
// is discarded.

// False when the line was longer than a TextLine holds; its first 255 characters are kept.
bool ReadAnswerLine(TextLine& answer);

// Passes over blank lines. False when the line does not begin with a whole number; the value is
// then untouched. Numbers beyond the 32-bit range are clamped to it, so that a range check
// refuses them.
bool ReadWholeNumber(int32_t& value);

// The whole number at text[position] (a sign, then digits; beyond the 32-bit range clamped to
// it), for answers and program arguments alike. position moves past it. False when no digit
// comes; the value is then untouched.
bool ParseWholeNumber(const char* text, int length, int& position, int32_t& value);

// The first character of the answer line; Enter (13) for an empty line.
char ReadFirstCharacter();

inline constexpr char EnterKey = 13;

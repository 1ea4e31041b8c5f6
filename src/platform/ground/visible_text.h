#pragma once

#include <cstddef>
#include <string>

// Bytes from files, or typed by the user, in a form that a terminal shows and never acts on: the
// C0 controls and DEL in caret notation (^[ for Escape, ^? for DEL), the C1 controls as \xHH,
// raw or, on a UTF-8 terminal, UTF-8 encoded. Printable text, UTF-8 included, stays as it is.

// True when the locale (LC_ALL, LC_CTYPE, LANG) says the terminal takes UTF-8.
bool LocaleIsUtf8();

// Where a byte stream stands in a UTF-8 sequence.
struct VisibleTextState {
    int continuationBytes = 0;  // still expected for the sequence begun
    bool afterC2 = false;       // that sequence began with 0xC2, the lead byte of the C1 controls
};

// Appends the visible form of one byte; returns the columns it takes on the screen.
int AppendVisibleByte(VisibleTextState& state, bool utf8, unsigned char byte, std::string& shown);

std::string VisibleText(const char* text, size_t length);

// Appends the visible form of as much of the text as fits in `columns` columns of the screen,
// whole characters only, each as wide as a terminal draws it (two columns for a wide East Asian
// character, none for a combining mark); returns the columns it takes.
int AppendVisibleTextWithin(const char* text, size_t length, int columns, std::string& shown);

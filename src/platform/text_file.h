#pragma once

#include <cstdint>

// Text files as the key-code and raw timing files need them. Every failure is a result, with its
// reason written on standard error naming the file.
struct TextFile {
    int handle;  // -1 when not open
};

// Names are used exactly as given; an empty name, or one holding a NUL, is refused. A look that
// need not tell the user why it failed passes reportFailure false.
bool OpenTextFileForReading(const char* name, int nameLength, TextFile& file,
                            bool reportFailure = true);

// An existing file of that name is emptied. A file the run plays, records or has open is
// refused.
bool CreateTextFile(const char* name, int nameLength, TextFile& file);

// As CreateTextFile, but what was there is kept: an existing file of that name (or a link under
// it) is renamed to the name with '~' added, replacing an older such file, and a line on standard
// error says so; the new file then gets the earlier one's permissions. The new file is the
// program's own, never written through a link. A device or a FIFO is written as it is.
bool CreateTextFileKeepingEarlier(const char* name, int nameLength, TextFile& file);

// Reads the next bytes of the file as they are (how they form lines is the reader's business):
// their count, 0 at the end, or -1 after a failure (the reason written on standard error).
int ReadFileBytes(TextFile& file, char* buffer, int capacity);

// Appends text to the current line.
bool WriteFileText(TextFile& file, const char* text, int length);
bool WriteFileText(TextFile& file, const char* text);

// Ends the line with CR LF; the line reaches the disk before this returns. A line that cannot be
// written whole is cut off again: the file ends with the last complete line.
bool WriteFileLineEnd(TextFile& file);

// The length of the complete lines on the disk, and a cut back to such a length, for a writer
// whose records span several lines and that keeps only whole records after a failure.
int64_t SavedFileLength(const TextFile& file);
void CutTextFile(TextFile& file, int64_t length);

void CloseTextFile(TextFile& file);

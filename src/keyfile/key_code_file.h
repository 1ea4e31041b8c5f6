#pragma once

#include <cstdint>

#include "common/bit_pattern.h"
#include "common/text_line.h"
#include "keyfile/key_code_reader.h"
#include "platform/text_file.h"

// The file of learned keys at the console: loaded with its messages, and written step by step.
// How its bytes are read is key_code_reader.h.

struct KeyCodeWriter {
    TextFile file;
    int16_t savedCount;
};

// "filename ? " and one answer line, used unchanged. False, with the reason on standard error,
// when the answer is longer than a file name may be: cut, it would name another file.
bool AskFileName(TextLine& fileName);

// Reads the file with irSettings.bitCount bits per key. Returns the number of keys loaded, or -1
// after a failure (its message written, and on standard error the line and why; a read error is
// "file error"); the file is closed either way. A file whose width nobody gave (the command-line
// start) is read once with widthFromFile: its first key line sets irSettings.bitCount, so that a
// pipe loads as well as a file.
int LoadKeyCodeFile(const TextLine& fileName, KeyTable& table, bool widthFromFile = false);

// Asks the file name and the device, creates the file and writes the device line. False after
// "file error".
bool CreateKeyCodeFile(KeyCodeWriter& writer);

// Appends one key line, on the disk before this returns. False when it could not be written
// ("file error" written).
bool SaveKeyLine(KeyCodeWriter& writer, const BitPattern& bits, const TextLine& name);

void CloseKeyCodeFile(KeyCodeWriter& writer);

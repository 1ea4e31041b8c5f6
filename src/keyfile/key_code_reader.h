#pragma once

#include <cstdint>

#include "common/bit_pattern.h"
#include "common/text_line.h"

// How the bytes of a key-code file become its device line and its keys: the one reading that the
// program and its tools share, so that a file one of them takes, the other takes alike.
//
// Line 1 is the device, free text; every further line is one key: bitCount digits 0 and 1, a
// colon and the key's name. A line ends at CR (one LF directly behind it is skipped) or at LF; of
// a longer line the first TextLineCapacity characters count and the rest is skipped. The file
// ends at its physical end or at a Ctrl-Z, as DOS wrote it; a Ctrl-Z inside a line also ends that
// line.

inline constexpr int KeyTableCapacity = 100;
inline constexpr int KeyNameCapacity = 20;

struct KeyCodeEntry {
    BitPattern bits;
    char name[KeyNameCapacity + 1];
    int nameLength;
    char hotkey;
};

// Entries 1 to count; index 0 is unused.
struct KeyTable {
    KeyCodeEntry entry[KeyTableCapacity + 1];
    int16_t count;
};

enum class KeyCodeFault : uint8_t { None, Format, TooManyKeys };

inline constexpr int KeyCodeReasonCapacity = 80;

struct KeyCodeReader {
    int16_t bitCount;  // of the keys
    bool widthFromFile;
    TextLine device;
    bool deviceRead;
    TextLine line;  // the line being read
    bool afterCarriageReturn;
    bool ended;      // the file is over: a Ctrl-Z, its physical end, or a fault
    int lineNumber;  // of the line being read, the device line being 1
    KeyCodeFault fault;
    char reason[KeyCodeReasonCapacity];  // of a fault, in the words of the line's layout
};

inline constexpr int16_t KeyCodeDefaultBitCount = 12;

// bitCount 12, 15 or 20 is the width of every key; 0 lets the first key line set it: the digits
// before its first ':' when they are 12, 15 or 20, otherwise KeyCodeDefaultBitCount.
void StartKeyCodeReader(KeyCodeReader& reader, KeyTable& table, int16_t bitCount);

// Takes the file's next bytes, in order, in pieces of any size. False once the file is over
// (reader.ended); what comes after that point is not part of the file. After a fault the table
// holds no keys.
bool TakeKeyCodeBytes(KeyCodeReader& reader, KeyTable& table, const char* bytes, int count);

// The physical end of the file: a last line without its line end counts as any other, and a file
// without any line has an empty device line.
void EndKeyCodeBytes(KeyCodeReader& reader, KeyTable& table);

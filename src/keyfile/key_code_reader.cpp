/*
 * Turns the bytes of a key-code file into a device line and a table of keys, whatever the size of
 * the pieces they come in. TakeKeyCodeBytes collects characters in reader.line, and at each line
 * end TakeLine stores the device or parses a key into the table. All state between calls is in the
 * KeyCodeReader, which StartKeyCodeReader must set up first, and EndKeyCodeBytes finishes a line
 * left open. The first fault ends the reading, empties the table and leaves its reason in the
 * reader.
 */
#include "keyfile/key_code_reader.h"

#include <cstdio>

namespace {

constexpr char EndOfFileMark = 0x1A;  // Ctrl-Z

bool IsBitDigit(char character) {
    return character == '0' || character == '1';
}

bool IsSupportedBitCount(int count) {
    return count == 12 || count == 15 || count == 20;
}

// Returns line.length when the whole line is digits, so callers compare the result with the length
// before they look at the character behind the digits.
int LeadingBitDigits(const TextLine& line) {
    int digits = 0;
    while (digits < line.length && IsBitDigit(line.text[digits])) {
        ++digits;
    }
    return digits;
}

// The digits before the first ':' of a key line when they are 12, 15 or 20, otherwise 12.
int16_t KeyLineBitCount(const TextLine& line) {
    int digits = LeadingBitDigits(line);
    if (digits < line.length && line.text[digits] == ':' && IsSupportedBitCount(digits)) {
        return static_cast<int16_t>(digits);
    }
    // A first line with 13 digits before its colon also gets 12 here. ParseKeyLine then refuses
    // it, because a digit stands where the colon belongs.
    return KeyCodeDefaultBitCount;
}

// One key line into entry; false when it does not have the layout of bitCount bits, a colon and
// a name of at least one character.
bool ParseKeyLine(const TextLine& line, int bitCount, KeyCodeEntry& entry) {
    // With 12 bits a line needs at least 14 characters. This test comes first because the indexing
    // below relies on it.
    if (line.length < bitCount + 2) {
        return false;
    }
    for (int position = 1; position <= bitCount; ++position) {
        char digit = line.text[position - 1];
        if (!IsBitDigit(digit)) {
            return false;
        }
        // Text counts from 0 and bits from 1. A line refused further on leaves the entry partly
        // filled, which does no harm as table.count has not yet taken it in.
        entry.bits.bit[position] = digit == '1' ? 1 : 0;
    }
    if (line.text[bitCount] != ':') {
        return false;
    }
    int nameLength = line.length - (bitCount + 1);
    // A longer name is cut, not refused: a 40-character line with 12 bits has 27 characters of
    // name, of which 20 stay.
    if (nameLength > KeyNameCapacity) {
        nameLength = KeyNameCapacity;
    }
    for (int position = 0; position < nameLength; ++position) {
        entry.name[position] = line.text[bitCount + 1 + position];
    }
    entry.name[nameLength] = '\0';
    entry.nameLength = nameLength;
    entry.hotkey = 0;
    return true;
}

// Why ParseKeyLine refused the line. widthFromLine: the line itself was to give the width.
void DescribeKeyLineFault(const TextLine& line, int bitCount, bool widthFromLine, char* reason) {
    // The order of the cases matters, as each relies on those before it having been ruled out.
    int digits = LeadingBitDigits(line);
    bool colonAfterDigits = digits < line.length && line.text[digits] == ':';
    if (line.length == 0) {
        std::snprintf(reason, KeyCodeReasonCapacity, "an empty line, not a key");
    } else if (colonAfterDigits && widthFromLine && !IsSupportedBitCount(digits)) {
        std::snprintf(reason, KeyCodeReasonCapacity, "%d bits before the colon, not 12, 15 or 20",
                      digits);
    } else if (colonAfterDigits && digits != bitCount) {
        std::snprintf(reason, KeyCodeReasonCapacity, "%d bits before the colon, not %d", digits,
                      bitCount);
    } else if (colonAfterDigits) {
        // The digits and the colon fit, so only the length test can have failed: "101010101010:"
        // has 13 characters where 14 are needed.
        std::snprintf(reason, KeyCodeReasonCapacity, "no name after the colon");
    } else if (digits < bitCount && digits == line.length) {
        std::snprintf(reason, KeyCodeReasonCapacity, "only %d bit%s and no colon, not %d bits",
                      digits, digits == 1 ? "" : "s", bitCount);
    } else if (digits < bitCount) {
        // The count of leading digits is also the index of the first wrong character: in "0101x"
        // it is 4, reported as bit 5. The unsigned type keeps bytes from 0x80 up at two hex
        // digits.
        unsigned char character = static_cast<unsigned char>(line.text[digits]);
        if (character >= ' ' && character < 0x7F) {
            std::snprintf(reason, KeyCodeReasonCapacity, "bit %d is '%c', not 0 or 1", digits + 1,
                          character);
        } else {
            std::snprintf(reason, KeyCodeReasonCapacity,
                          "bit %d is the character 0x%02X, not 0 or 1", digits + 1, character);
        }
    } else {
        std::snprintf(reason, KeyCodeReasonCapacity, "no colon after the %d bits", bitCount);
    }
}

// The keys read so far are dropped: nothing of a file that failed is used.
void Fail(KeyCodeReader& reader, KeyTable& table, KeyCodeFault fault) {
    reader.fault = fault;
    reader.ended = true;
    table.count = 0;
}

void TakeLine(KeyCodeReader& reader, KeyTable& table) {
    reader.line.text[reader.line.length] = '\0';
    if (!reader.deviceRead) {
        reader.device = reader.line;
        reader.deviceRead = true;
    } else if (table.count == KeyTableCapacity) {
        // Any further line, an empty one too: the file holds more than the table.
        std::snprintf(reader.reason, KeyCodeReasonCapacity, "more than %d keys", KeyTableCapacity);
        Fail(reader, table, KeyCodeFault::TooManyKeys);
        return;
    } else {
        // Only the first key line may set the width; each later one must match it.
        bool widthFromLine = reader.widthFromFile && table.count == 0;
        if (widthFromLine) {
            reader.bitCount = KeyLineBitCount(reader.line);
        }
        // The count is below KeyTableCapacity here, so the index is at most 100, the last one in
        // the array.
        if (!ParseKeyLine(reader.line, reader.bitCount, table.entry[table.count + 1])) {
            DescribeKeyLineFault(reader.line, reader.bitCount, widthFromLine, reader.reason);
            Fail(reader, table, KeyCodeFault::Format);
            return;
        }
        ++table.count;
    }
    // A fault returns before this, so lineNumber still names the refused line.
    ++reader.lineNumber;
    reader.line.length = 0;
}

}  // namespace

void StartKeyCodeReader(KeyCodeReader& reader, KeyTable& table, int16_t bitCount) {
    reader.widthFromFile = bitCount == 0;
    reader.bitCount = reader.widthFromFile ? KeyCodeDefaultBitCount : bitCount;
    reader.device.length = 0;
    reader.device.text[0] = '\0';
    reader.deviceRead = false;
    reader.line.length = 0;
    reader.afterCarriageReturn = false;
    reader.ended = false;
    reader.lineNumber = 1;
    reader.fault = KeyCodeFault::None;
    reader.reason[0] = '\0';
    table.count = 0;
}

bool TakeKeyCodeBytes(KeyCodeReader& reader, KeyTable& table, const char* bytes, int count) {
    for (int index = 0; index < count && !reader.ended; ++index) {
        char byte = bytes[index];
        // The flag lives in the reader, so a CR ending one piece and an LF starting the next are
        // still one line end. It holds for one byte only: in CR LF LF the second LF ends an empty
        // line.
        bool lineFeedBelongsToLineEnd = reader.afterCarriageReturn;
        reader.afterCarriageReturn = false;
        if (byte == EndOfFileMark) {
            EndKeyCodeBytes(reader, table);
        } else if (byte == '\n' && lineFeedBelongsToLineEnd) {
            continue;
        } else if (byte == '\r' || byte == '\n') {
            reader.afterCarriageReturn = byte == '\r';
            TakeLine(reader, table);
        } else if (reader.line.length < TextLineCapacity) {
            // Characters past the capacity are dropped, but the line goes on until its line end.
            reader.line.text[reader.line.length++] = byte;
        }
    }
    return !reader.ended;
}

void EndKeyCodeBytes(KeyCodeReader& reader, KeyTable& table) {
    // After a fault reader.line can still hold the refused line, which would otherwise be taken a
    // second time.
    if (reader.ended) {
        return;
    }
    // Every character but a line end adds to the line, so a line is begun when it holds one.
    if (!reader.deviceRead || reader.line.length > 0) {
        TakeLine(reader, table);
    }
    reader.ended = true;
}

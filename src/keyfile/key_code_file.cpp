#include "keyfile/key_code_file.h"

#include <cstdio>

#include "common/dialogue.h"
#include "common/ir_settings.h"
#include "common/number_output.h"
#include "platform/console.h"
#include "platform/program.h"

namespace {

constexpr int DefaultBitCount = 12;

void WriteMessage(const char* message) {
    WriteText(message);
    WriteLineEnd();
}

// Bits, colon and name: the key line as the file and the console show it. Returns its length.
int FormatKeyLine(const BitPattern& bits, const TextLine& name, char* line) {
    int length = 0;
    for (int position = 1; position <= irSettings.bitCount; ++position) {
        line[length++] = bits.bit[position] != 0 ? '1' : '0';
    }
    line[length++] = ':';
    for (int position = 0; position < name.length; ++position) {
        line[length++] = name.text[position];
    }
    return length;
}

// One key line into entry; false when it does not have the layout of bitCount bits, a colon and
// a name of at least one character.
bool ParseKeyLine(const TextLine& line, KeyCodeEntry& entry) {
    int bitCount = irSettings.bitCount;
    if (line.length < bitCount + 2) {
        return false;
    }
    for (int position = 1; position <= bitCount; ++position) {
        char digit = line.text[position - 1];
        if (digit != '0' && digit != '1') {
            return false;
        }
        entry.bits.bit[position] = digit == '1' ? 1 : 0;
    }
    if (line.text[bitCount] != ':') {
        return false;
    }
    int nameLength = line.length - (bitCount + 1);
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

bool IsBitDigit(char character) {
    return character == '0' || character == '1';
}

// Why ParseKeyLine refused the line, in the words of its layout; written into reason (room for
// KeyLineReasonCapacity characters).
constexpr int KeyLineReasonCapacity = 80;

void DescribeKeyLineFault(const TextLine& line, char* reason) {
    int bitCount = irSettings.bitCount;
    int digits = 0;
    while (digits < line.length && IsBitDigit(line.text[digits])) {
        ++digits;
    }
    bool colonAfterDigits = digits < line.length && line.text[digits] == ':';
    if (line.length == 0) {
        std::snprintf(reason, KeyLineReasonCapacity, "an empty line, not a key");
    } else if (colonAfterDigits && digits != bitCount) {
        std::snprintf(reason, KeyLineReasonCapacity, "%d bits before the colon, not %d", digits,
                      bitCount);
    } else if (colonAfterDigits) {
        std::snprintf(reason, KeyLineReasonCapacity, "no name after the colon");
    } else if (digits < bitCount && digits == line.length) {
        std::snprintf(reason, KeyLineReasonCapacity, "only %d bit%s and no colon, not %d bits",
                      digits, digits == 1 ? "" : "s", bitCount);
    } else if (digits < bitCount) {
        unsigned char character = static_cast<unsigned char>(line.text[digits]);
        if (character >= ' ' && character < 0x7F) {
            std::snprintf(reason, KeyLineReasonCapacity, "bit %d is '%c', not 0 or 1", digits + 1,
                          character);
        } else {
            std::snprintf(reason, KeyLineReasonCapacity,
                          "bit %d is the character 0x%02X, not 0 or 1", digits + 1, character);
        }
    } else {
        std::snprintf(reason, KeyLineReasonCapacity, "no colon after the %d bits", bitCount);
    }
}

// "file:line: reason" on standard error, beside the console's short message.
void ReportFileLine(const TextLine& fileName, int lineNumber, const char* reason) {
    char text[TextLineCapacity + KeyLineReasonCapacity + 16];
    std::snprintf(text, sizeof text, "%.*s:%d: %s", fileName.length, fileName.text, lineNumber,
                  reason);
    ReportProblem(text);
}

bool IsSupportedBitCount(int count) {
    return count == 12 || count == 15 || count == 20;
}

// The digits before the first ':' of a key line when they are 12, 15 or 20, otherwise 12.
int16_t KeyLineBitCount(const TextLine& line) {
    int digits = 0;
    while (digits < line.length && IsBitDigit(line.text[digits])) {
        ++digits;
    }
    if (digits < line.length && line.text[digits] == ':' && IsSupportedBitCount(digits)) {
        return static_cast<int16_t>(digits);
    }
    return DefaultBitCount;
}

// Drops what was read, closes the file and says why; the load's result.
int FailLoad(TextFile& file, KeyTable& table, const char* message) {
    CloseTextFile(file);
    table.count = 0;
    WriteMessage(message);
    return -1;
}

}  // namespace

bool AskFileName(TextLine& fileName) {
    WriteText("filename ? ");
    if (!ReadAnswerLine(fileName)) {
        ReportProblem("a file name has at most 255 characters");
        return false;
    }
    return true;
}

int LoadKeyCodeFile(const TextLine& fileName, KeyTable& table, bool widthFromFile) {
    if (widthFromFile) {
        irSettings.bitCount = DefaultBitCount;
    }
    TextFile file;
    if (!OpenTextFileForReading(fileName.text, fileName.length, file)) {
        WriteMessage("file error");
        return -1;
    }
    TextLine line;
    line.length = ReadFileLine(file, line.text, TextLineCapacity);
    if (FileReadFailed(file)) {
        return FailLoad(file, table, "file error");
    }
    WriteText("device = ");
    WriteVisibleText(line.text, line.length);
    WriteLineEnd();

    table.count = 0;
    int lineNumber = 1;
    while (!AtEndOfFile(file)) {
        line.length = ReadFileLine(file, line.text, TextLineCapacity);
        ++lineNumber;
        if (FileReadFailed(file)) {
            return FailLoad(file, table, "file error");
        }
        if (table.count == KeyTableCapacity) {
            FailLoad(file, table, "file too long");
            char reason[KeyLineReasonCapacity];
            std::snprintf(reason, sizeof reason, "more than %d keys", KeyTableCapacity);
            ReportFileLine(fileName, lineNumber, reason);
            return -1;
        }
        if (widthFromFile && table.count == 0) {
            irSettings.bitCount = KeyLineBitCount(line);
        }
        if (!ParseKeyLine(line, table.entry[table.count + 1])) {
            FailLoad(file, table, "file format error");
            char reason[KeyLineReasonCapacity];
            DescribeKeyLineFault(line, reason);
            ReportFileLine(fileName, lineNumber, reason);
            return -1;
        }
        ++table.count;
    }
    CloseTextFile(file);
    WriteInteger(table.count);
    WriteMessage(" keys loaded");
    return table.count;
}

bool CreateKeyCodeFile(KeyCodeWriter& writer) {
    TextLine fileName;
    // An earlier file of that name stays, beside it: nothing learned or saved before is lost.
    if (!AskFileName(fileName) ||
        !CreateTextFileKeepingEarlier(fileName.text, fileName.length, writer.file)) {
        WriteMessage("file error");
        return false;
    }
    WriteText("device ? ");
    TextLine device;
    ReadAnswerLine(device);
    if (!WriteFileText(writer.file, device.text, device.length) || !WriteFileLineEnd(writer.file)) {
        CloseTextFile(writer.file);
        WriteMessage("file error");
        return false;
    }
    writer.savedCount = 0;
    return true;
}

bool SaveKeyLine(KeyCodeWriter& writer, const BitPattern& bits, const TextLine& name) {
    char line[MaxBitCount + 1 + TextLineCapacity];
    int length = FormatKeyLine(bits, name, line);
    if (!WriteFileText(writer.file, line, length) || !WriteFileLineEnd(writer.file)) {
        WriteMessage("file error");
        return false;
    }
    WriteText("saving ");
    WriteVisibleText(line, length);
    WriteLineEnd();
    ++writer.savedCount;
    return true;
}

void CloseKeyCodeFile(KeyCodeWriter& writer) {
    CloseTextFile(writer.file);
    WriteInteger(writer.savedCount);
    WriteMessage(" keys saved");
}

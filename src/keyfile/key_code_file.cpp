/*
 * Loads a file of learned keys into a table and writes new ones, with the console dialogue for
 * both. Loading hands the file piece by piece to the reader of key_code_reader.h, which finds
 * lines and faults, while this code owns the open file and the messages. Writing goes through one
 * KeyCodeWriter: CreateKeyCodeFile must succeed before SaveKeyLine, and CloseKeyCodeFile comes
 * last. Both directions depend on irSettings.bitCount for the width of a key.
 */
#include "keyfile/key_code_file.h"

#include <cstdio>

#include "common/dialogue.h"
#include "common/ir_settings.h"
#include "common/number_output.h"
#include "platform/console.h"
#include "platform/program.h"

namespace {

// A key-code file is read in pieces of this size: a few lines.
constexpr int ReadPieceBytes = 512;

void WriteMessage(const char* message) {
    WriteText(message);
    WriteLineEnd();
}

// Bits, colon and name: the key line as the file and the console show it. Returns its length.
int FormatKeyLine(const BitPattern& bits, const TextLine& name, char* line) {
    // The caller's buffer must hold bitCount + 1 + name.length characters. No closing zero is
    // written, so the returned length alone marks the end: 12 bits and "play" give 17.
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

// "file:line: reason" on standard error, beside the console's short message.
void ReportFileLine(const TextLine& fileName, int lineNumber, const char* reason) {
    // Beyond the name and the reason, the 16 covers two colons, a space, the line number and the
    // closing zero.
    char text[TextLineCapacity + KeyCodeReasonCapacity + 16];
    std::snprintf(text, sizeof text, "%.*s:%d: %s", fileName.length, fileName.text, lineNumber,
                  reason);
    ReportProblem(text);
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
        // Set before the file is opened, so that a failed open or a file without keys leaves the
        // default and not an earlier width.
        irSettings.bitCount = KeyCodeDefaultBitCount;
    }
    TextFile file;
    if (!OpenTextFileForReading(fileName.text, fileName.length, file)) {
        WriteMessage("file error");
        return -1;
    }
    KeyCodeReader reader;
    StartKeyCodeReader(reader, table, widthFromFile ? 0 : irSettings.bitCount);
    bool deviceShown = false;
    while (!reader.ended) {
        char piece[ReadPieceBytes];
        int count = ReadFileBytes(file, piece, ReadPieceBytes);
        if (count < 0) {
            return FailLoad(file, table, "file error");
        }
        if (count == 0) {
            // This sets reader.ended and so ends the loop. It can also take a last line without a
            // line end, which is why the device and fault checks come after it.
            EndKeyCodeBytes(reader, table);
        } else {
            TakeKeyCodeBytes(reader, table, piece, count);
        }
        if (widthFromFile) {
            irSettings.bitCount = reader.bitCount;
        }
        // A fault later in the same piece does not stop this: the device is shown first, then the
        // error.
        if (reader.deviceRead && !deviceShown) {
            WriteText("device = ");
            WriteVisibleText(reader.device.text, reader.device.length);
            WriteLineEnd();
            deviceShown = true;
        }
    }
    if (reader.fault != KeyCodeFault::None) {
        FailLoad(file, table,
                 reader.fault == KeyCodeFault::TooManyKeys ? "file too long" : "file format error");
        // FailLoad clears only the table, so the reader still holds the line number and the
        // reason.
        ReportFileLine(fileName, reader.lineNumber, reader.reason);
        return -1;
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

// The name is written whole, though loading keeps only its first KeyNameCapacity characters.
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

#include "modes/raw_recorder.h"

#include <cstdint>

#include "common/dialogue.h"
#include "common/number_output.h"
#include "common/pulse_table.h"
#include "common/text_line.h"
#include "common/tick_count.h"
#include "keyfile/key_code_file.h"
#include "modes/raw_timing.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_file.h"
#include "pulse/capture.h"

namespace {

constexpr int MaxHeldMessages = 20;
constexpr int FileColumns = 8;
constexpr int FileDecimals = 6;
constexpr int ListPauseColumns = 8;
constexpr int ListPauseDecimals = 6;
constexpr int ListEntryColumns = 7;
constexpr int ListEntryDecimals = 5;
constexpr char ViewKey = ' ';
constexpr char WriteAndRecordKey = 'w';
constexpr const char* CommandHelp =
    "<spc> to view, <ret> to write&quit, w to write, others to restart";

struct RawMessage {
    PulseTable table;
    TickCount result;
};

struct HeldMessages {
    RawMessage message[MaxHeldMessages + 1];
    int count;
};

enum class KeyOutcome { NextKeyName, RecordAgain, FileFailed };

void WriteLine(const char* text) {
    WriteText(text);
    WriteLineEnd();
}

// For a successful capture the number of marks; its positions 1 to twice that are all the
// entries and the terminating 0.
int MarkCount(const PulseTable& table) {
    int position = 1;
    while (position <= PulseTableLength && table.duration[position] != 0) {
        ++position;
    }
    return position / 2;
}

double Seconds(uint16_t ticks) {
    return static_cast<double>(ticks) / TicksPerSecond;
}

bool WriteFileLine(TextFile& file, const char* text, int length) {
    return WriteFileText(file, text, length) && WriteFileLineEnd(file);
}

bool WriteFileLine(TextFile& file, const char* text) {
    return WriteFileText(file, text) && WriteFileLineEnd(file);
}

bool WriteFileSeconds(TextFile& file, double seconds) {
    char text[NumberTextCapacity];
    return WriteFileLine(file, text, FormatReal(text, seconds, FileColumns, FileDecimals));
}

bool WriteMessageRecord(TextFile& file, const RawMessage& message) {
    int markCount = MarkCount(message.table);
    char count[NumberTextCapacity];
    if (!WriteFileLine(file, ".pause") ||
        !WriteFileSeconds(file, ShownPauseSeconds(message.result)) ||
        !WriteFileLine(file, ".bits") ||
        !WriteFileLine(file, count, FormatInteger(count, markCount))) {
        return false;
    }
    for (int position = 1; position <= 2 * markCount; ++position) {
        if (!WriteFileSeconds(file, Seconds(message.table.duration[position]))) {
            return false;
        }
    }
    return true;
}

bool WriteKeyRecord(TextFile& file, const TextLine& keyName, const HeldMessages& held) {
    if (!WriteFileLine(file, ".button") || !WriteFileLine(file, keyName.text, keyName.length)) {
        return false;
    }
    for (int index = 1; index <= held.count; ++index) {
        if (!WriteMessageRecord(file, held.message[index])) {
            return false;
        }
    }
    return true;
}

void ListHeldMessages(const HeldMessages& held) {
    for (int index = 1; index <= held.count; ++index) {
        const RawMessage& message = held.message[index];
        int markCount = MarkCount(message.table);
        WriteReal(ShownPauseSeconds(message.result), ListPauseColumns, ListPauseDecimals);
        WriteText(" pause   ");
        WriteInteger(markCount);
        WriteLine(" bits");
        for (int position = 1; position <= 2 * markCount; ++position) {
            WriteChar(DirectionCharacters[position % 2]);
            WriteReal(Seconds(message.table.duration[position]), ListEntryColumns,
                      ListEntryDecimals);
        }
        WriteLineEnd();
    }
}

// Captures until a key is pressed or the slots are full; failed captures are retried without a
// word, so that the operator sees only the messages that count.
void RecordMessages(HeldMessages& held) {
    WriteText("receiving... ");
    FlushConsole();
    held.count = 0;
    for (;;) {
        RawMessage& current = held.message[held.count + 1];
        current.result =
            CapturePulseTrain(current.table, RawMinPulse, RawMaxPulse, CaptureStartTimeout, true);
        if (current.result > 0) {
            ++held.count;
            WriteInteger(MarkCount(current.table));
            WriteText("bit ");
            FlushConsole();
        }
        if (KeyAvailable()) {
            break;
        }
        if (held.count == MaxHeldMessages) {
            WriteText("<key>");
            break;
        }
    }
    WriteLineEnd();
}

// The key that stopped the recording, or the next one, says what becomes of the messages.
KeyOutcome FollowCommandKeys(TextFile& file, const TextLine& keyName, const HeldMessages& held) {
    for (;;) {
        char key = ReadKey();
        if (key == ViewKey) {
            ListHeldMessages(held);
            WriteInteger(held.count);
            WriteLine(" messages");
            WriteLine(CommandHelp);
            continue;
        }
        if (key != EnterKey && key != WriteAndRecordKey) {
            return KeyOutcome::RecordAgain;
        }
        // A record is kept whole or not at all, so that every record in the file is complete.
        int64_t recordStart = SavedFileLength(file);
        if (!WriteKeyRecord(file, keyName, held)) {
            CutTextFile(file, recordStart);
            return KeyOutcome::FileFailed;
        }
        WriteInteger(held.count);
        WriteLine(" messages written");
        return key == EnterKey ? KeyOutcome::NextKeyName : KeyOutcome::RecordAgain;
    }
}

// False when the operator quits.
bool AskKeyName(TextLine& keyName) {
    for (;;) {
        WriteText("key name (<ret> to quit) ? ");
        ReadAnswerLine(keyName);
        if (keyName.length > 0) {
            return true;
        }
        WriteText("quit (y/n) ? ");
        TextLine answer;
        ReadAnswerLine(answer);
        if (answer.length == 1 && answer.text[0] == 'y') {
            return false;
        }
    }
}

// A file that can no longer be written ends the mode as its quit does, with what reached the
// disk kept.
void EndOnFileError(TextFile& file) {
    WriteLine("file error");
    CloseTextFile(file);
}

}  // namespace

void RecordRawMessages() {
    TextLine fileName;
    TextFile file;
    if (!AskFileName(fileName) || !CreateTextFile(fileName.text, fileName.length, file)) {
        WriteLine("file error");
        return;
    }
    WriteText("device name ? ");
    TextLine deviceName;
    ReadAnswerLine(deviceName);
    if (!WriteFileLine(file, ".device") ||
        !WriteFileLine(file, deviceName.text, deviceName.length)) {
        CutTextFile(file, 0);
        EndOnFileError(file);
        return;
    }

    HeldMessages held;
    TextLine keyName;
    while (AskKeyName(keyName)) {
        WriteLine(CommandHelp);
        KeyOutcome outcome = KeyOutcome::RecordAgain;
        while (outcome == KeyOutcome::RecordAgain) {
            RecordMessages(held);
            outcome = FollowCommandKeys(file, keyName, held);
        }
        if (outcome == KeyOutcome::FileFailed) {
            EndOnFileError(file);
            return;
        }
    }
    CloseTextFile(file);
}

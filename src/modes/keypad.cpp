#include "modes/keypad.h"

#include <cstdint>

#include "common/dialogue.h"
#include "common/menu_key.h"
#include "keyfile/key_code_file.h"
#include "platform/console.h"
#include "sony/key_sending.h"

namespace {

constexpr int TableNameColumns = 16;
constexpr int EntriesPerTableLine = 4;
constexpr int16_t MaxTransmissionCount = INT16_MAX;
constexpr char FirstRunningLetter = 'a';
constexpr char UnboundKeyEcho = '?';

bool IsDigitName(const KeyCodeEntry& entry) {
    return entry.nameLength == 1 && entry.name[0] >= '0' && entry.name[0] <= '9';
}

bool IsTenName(const KeyCodeEntry& entry) {
    return entry.nameLength == 2 && entry.name[0] == '1' && entry.name[1] == '0';
}

// Digit keys answer to their digit, "10" to 0; every other key takes the next letter of a run
// that goes a..z, A..Z and on through the codes behind Z, which lead back to a.
void AssignHotkeys(KeyTable& table) {
    char runningLetter = FirstRunningLetter;
    for (int index = 1; index <= table.count; ++index) {
        KeyCodeEntry& entry = table.entry[index];
        if (IsDigitName(entry)) {
            entry.hotkey = entry.name[0];
        } else if (IsTenName(entry)) {
            entry.hotkey = '0';
        } else {
            entry.hotkey = runningLetter;
            runningLetter = runningLetter == 'z' ? 'A' : static_cast<char>(runningLetter + 1);
        }
    }
}

void WriteKeyTable(const KeyTable& table) {
    for (int index = 1; index <= table.count; ++index) {
        const KeyCodeEntry& entry = table.entry[index];
        WriteChar(entry.hotkey);
        WriteChar(':');
        // By the columns shown, so that a name with control characters or wide characters
        // keeps the entry at its width.
        int shown = WriteVisibleTextWithin(entry.name, entry.nameLength, TableNameColumns);
        for (int column = shown; column < TableNameColumns; ++column) {
            WriteChar(' ');
        }
        if (index % EntriesPerTableLine == 0) {
            WriteLineEnd();
        } else {
            WriteText("  ");
        }
    }
}

// Asks until the answer is a count from 0 up; a negative one, or one that is no number or too
// large to count, sends nothing and is asked again.
int16_t AskTransmissionCount() {
    for (;;) {
        WriteText("number of message transmissions (typ. 3) (0=quit) ? ");
        int32_t answer = 0;
        if (ReadWholeNumber(answer) && answer >= 0 && answer <= MaxTransmissionCount) {
            return static_cast<int16_t>(answer);
        }
    }
}

// 0 when no loaded key answers to that character; of several the first in the file.
int FindHotkey(const KeyTable& table, char key) {
    for (int index = 1; index <= table.count; ++index) {
        if (table.entry[index].hotkey == key) {
            return index;
        }
    }
    return 0;
}

// The verbose echo: the key's character after each of its frames.
void EchoFrame(const KeyCodeEntry& entry) {
    WriteChar(entry.hotkey);
    FlushConsole();
}

// The quiet echo shows the key once, before its frames go out.
void SendKey(const KeyCodeEntry& entry, int16_t transmissionCount, bool verbose) {
    if (!verbose) {
        WriteChar(entry.hotkey);
        FlushConsole();
    }
    SendKeyPress(entry, transmissionCount, verbose ? EchoFrame : nullptr);
}

// One pass: the key table, then keys until Enter. The quiet echo keeps one character on the
// line, erasing it before each key is awaited.
void RunKeyLoop(const KeyTable& table, int16_t transmissionCount, bool verbose) {
    WriteLineEnd();
    WriteKeyTable(table);
    WriteLineEnd();
    WriteText("<ret> to quit");
    WriteLineEnd();
    if (!verbose) {
        WriteChar(UnboundKeyEcho);
    }
    char key = 0;
    do {
        if (!verbose) {
            WriteText("\b \b");
        }
        key = ReadMenuKey();
        int index = FindHotkey(table, key);
        if (index != 0) {
            SendKey(table.entry[index], transmissionCount, verbose);
        } else {
            WriteChar(UnboundKeyEcho);
        }
    } while (key != EnterKey);
    WriteLineEnd();
}

}  // namespace

bool RunKeypad(uint8_t verbose, const TextLine& fileName, int16_t repeatCount) {
    KeyTable table;
    TextLine askedName;
    const TextLine* name = &fileName;
    if (repeatCount == 0) {
        if (!AskFileName(askedName)) {
            WriteText("file error");
            WriteLineEnd();
            return false;
        }
        name = &askedName;
    }
    // Only the command-line start gives its file without a width.
    int loaded = LoadKeyCodeFile(*name, table, repeatCount > 0);
    if (loaded < 0) {
        return false;
    }
    if (loaded == 0) {
        return true;
    }
    AssignHotkeys(table);

    for (;;) {
        int16_t transmissionCount = repeatCount > 0 ? repeatCount : AskTransmissionCount();
        if (transmissionCount == 0) {
            return true;
        }
        RunKeyLoop(table, transmissionCount, verbose != 0);
        if (repeatCount > 0) {
            return true;
        }
    }
}

#include "modes/code_generator.h"

#include <cstdint>

#include "common/bit_pattern.h"
#include "common/dialogue.h"
#include "common/ir_settings.h"
#include "common/menu_key.h"
#include "common/pulse_table.h"
#include "common/text_line.h"
#include "common/tick_count.h"
#include "keyfile/key_code_file.h"
#include "platform/console.h"
#include "pulse/transmit.h"
#include "sony/sony_encoder.h"

namespace {

constexpr int TransmissionsPerPattern = 3;
constexpr char CountUpKey = 'm';
constexpr char CountDownKey = 'n';
constexpr char RepeatKey = ' ';
constexpr char NoKey = 0;

struct CodePosition {
    uint8_t value;
    bool variable;
};

// Positions 1 to bitCount, position 1 the first bit sent. Index 0 is unused.
struct CodePattern {
    CodePosition position[MaxBitCount + 1];
};

// The text form of a position, indexed by 2 for a variable one plus its value.
constexpr char PositionCharacters[] = "01xX";
constexpr int VariableOffset = 2;

void WriteLine(const char* text) {
    WriteText(text);
    WriteLineEnd();
}

char CharacterOf(const CodePosition& position) {
    return PositionCharacters[(position.variable ? VariableOffset : 0) + position.value];
}

bool PositionOf(char character, CodePosition& position) {
    for (int form = 0; PositionCharacters[form] != '\0'; ++form) {
        if (PositionCharacters[form] == character) {
            position = {static_cast<uint8_t>(form % VariableOffset), form >= VariableOffset};
            return true;
        }
    }
    return false;
}

// The whole answer is checked before the pattern changes, so that a refused one leaves it as it
// was.
bool ReadPatternAnswer(const TextLine& answer, CodePattern& pattern) {
    if (answer.length != irSettings.bitCount) {
        return false;
    }
    CodePattern replaced = pattern;
    for (int index = 1; index <= irSettings.bitCount; ++index) {
        if (!PositionOf(answer.text[index - 1], replaced.position[index])) {
            return false;
        }
    }
    pattern = replaced;
    return true;
}

void AskPattern(CodePattern& pattern) {
    for (;;) {
        WriteText("pattern (");
        for (int index = 1; index <= irSettings.bitCount; ++index) {
            WriteChar(CharacterOf(pattern.position[index]));
        }
        WriteText(") (<ret>=cont) ? ");
        TextLine answer;
        ReadAnswerLine(answer);
        if (answer.length == 0 || ReadPatternAnswer(answer, pattern)) {
            return;
        }
        WriteLine("pattern format error");
    }
}

// The variable positions are the digits of one binary number, position 1 the least significant;
// the fixed ones stand outside it. Counting up, the carry runs on past every digit that became
// 0; counting down, past every digit that became 1. Both wrap.
void CountPattern(CodePattern& pattern, uint8_t carryOnValue) {
    bool carry = true;
    for (int index = 1; index <= irSettings.bitCount && carry; ++index) {
        CodePosition& position = pattern.position[index];
        if (position.variable) {
            position.value = static_cast<uint8_t>(1 - position.value);
            carry = position.value == carryOnValue;
        }
    }
}

BitPattern ValuesOf(const CodePattern& pattern) {
    BitPattern bits{};
    for (int index = 1; index <= irSettings.bitCount; ++index) {
        bits.bit[index] = pattern.position[index].value;
    }
    return bits;
}

// Sends the pattern after every key until Enter: m and n count first, a space sends the same
// message again without encoding it anew.
void SendPatterns(CodePattern& pattern) {
    WriteLine("m=inc n=dec <spc>=repeat <ret>=save message");
    PulseTable table{};
    TickCount finalPause = 0;
    char lastKey = NoKey;
    for (;;) {
        if (lastKey != RepeatKey) {
            BitPattern bits = ValuesOf(pattern);
            EncodeSonyMessage(bits, table, finalPause);
            for (int index = 1; index <= irSettings.bitCount; ++index) {
                WriteChar(bits.bit[index] != 0 ? '1' : '0');
            }
            FlushConsole();
        }
        for (int transmission = 0; transmission < TransmissionsPerPattern; ++transmission) {
            TransmitPulseTrain(table, finalPause);
            WriteChar('T');
            FlushConsole();
        }
        lastKey = ReadMenuKey();
        if (lastKey == CountUpKey) {
            CountPattern(pattern, 0);
            WriteLineEnd();
        } else if (lastKey == CountDownKey) {
            CountPattern(pattern, 1);
            WriteLineEnd();
        } else if (lastKey == EnterKey) {
            return;
        }
    }
}

bool AskContinue() {
    for (;;) {
        WriteText("c=continue q=quit ? ");
        char answer = ReadFirstCharacter();
        if (answer == 'c' || answer == 'q') {
            return answer == 'c';
        }
    }
}

}  // namespace

void GenerateSonyCodes() {
    KeyCodeWriter writer{};
    if (!CreateKeyCodeFile(writer)) {
        return;
    }
    WriteLine("pattern: 0=0 1=1 x,X=variable (start value x=0, X=1)");
    CodePattern pattern{};
    for (int index = 1; index <= irSettings.bitCount; ++index) {
        pattern.position[index] = {0, true};
    }
    for (;;) {
        AskPattern(pattern);
        SendPatterns(pattern);
        WriteLineEnd();
        WriteText("function name (<ret> to cont/quit) ? ");
        TextLine name;
        ReadAnswerLine(name);
        if (name.length > 0) {
            // A line that could not be written ends the run as the operator's quit would.
            if (!SaveKeyLine(writer, ValuesOf(pattern), name)) {
                break;
            }
        } else if (!AskContinue()) {
            break;
        }
    }
    CloseKeyCodeFile(writer);
}

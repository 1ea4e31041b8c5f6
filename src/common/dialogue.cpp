/*
 * Turns typed console lines into numbers and characters. ReadWholeNumber and ReadFirstCharacter
 * both fetch a line through ReadAnswerLine; the number then goes through ParseWholeNumber, which
 * touches no console and so serves other text too.
 */
#include "common/dialogue.h"

#include "platform/console.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool ReadAnswerLine(TextLine& answer) {
    bool longer = false;
    answer.length = ReadConsoleLine(answer.text, TextLineCapacity, &longer);
    return !longer;
}

bool ReadWholeNumber(int32_t& value) {
    TextLine answer;
    int position = 0;
    do {
        ReadAnswerLine(answer);
        position = 0;
        while (position < answer.length && IsBlank(answer.text[position])) {
            ++position;
        }
    } while (position == answer.length);

    return ParseWholeNumber(answer.text, answer.length, position, value);
}

bool ParseWholeNumber(const char* text, int length, int& position, int32_t& value) {
    bool negative = false;
    if (position < length && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    int64_t magnitude = 0;
    int digits = 0;
    while (position < length && text[position] >= '0' && text[position] <= '9') {
        // Once past INT32_MAX the magnitude stops growing, so a long run of digits cannot overflow
        // 64 bits: 2147483647 then 9 gives 21474836479, and further digits are just passed over.
        if (magnitude <= INT32_MAX) {
            magnitude = magnitude * 10 + (text[position] - '0');
        }
        ++digits;
        ++position;
    }
    if (digits == 0) {
        return false;
    }
    // The sign is put on after the clamp, so -2147483648 comes out as -2147483647.
    if (magnitude > INT32_MAX) {
        magnitude = INT32_MAX;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

char ReadFirstCharacter() {
    TextLine answer;
    ReadAnswerLine(answer);
    return answer.length > 0 ? answer.text[0] : EnterKey;
}

#include "modes/key_learning.h"

#include "common/bit_pattern.h"
#include "common/dialogue.h"
#include "common/ir_settings.h"
#include "common/menu_key.h"
#include "common/number_output.h"
#include "common/pulse_table.h"
#include "common/text_line.h"
#include "common/tick_count.h"
#include "keyfile/key_code_file.h"
#include "modes/sony_display.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "pulse/capture.h"
#include "sony/sony_decoder.h"

namespace {

constexpr char AbortKey = 'a';

enum class AnswerAfterAttempt { Abort, Save, Retry };

// Everything one learning run works on.
struct Learning {
    KeyCodeWriter writer;
    TextLine keyName;
    PulseTable table;
    BitPattern first;
    BitPattern confirmation;
    double deviation;
    TickCount captureResult;
    bool keyWaiting;
};

void WriteProgress(char mark) {
    WriteChar(mark);
    FlushConsole();
}

void ShowDeviation(double deviation) {
    WriteDeviation(deviation);
    FlushConsole();
}

// Captures until a message is recorded or a key waits; with stopOnTimeout also until a capture
// sees no message at all.
void CaptureMessage(Learning& learning, bool stopOnTimeout) {
    for (;;) {
        learning.captureResult = CapturePulseTrain(learning.table, SonyMinPulse, SonyMaxPulse,
                                                   CaptureStartTimeout, true);
        if (learning.captureResult < 0) {
            WriteProgress('e');
        }
        learning.keyWaiting = KeyAvailable();
        if (learning.captureResult > 0 || learning.keyWaiting ||
            (stopOnTimeout && learning.captureResult == 0)) {
            return;
        }
    }
}

// Waits, without a time limit, for a message that decodes; false when a key came first.
bool ReceiveFirstMessage(Learning& learning) {
    WriteText("receiving... ");
    FlushConsole();
    for (;;) {
        CaptureMessage(learning, false);
        if (learning.keyWaiting) {
            return false;
        }
        if (DecodeSonyMessage(learning.table, learning.first, learning.deviation)) {
            ShowDeviation(learning.deviation);
            return true;
        }
        WriteProgress('d');
    }
}

// The next good message must carry the same bits. False on a timeout, other bits or a key.
bool ConfirmMessage(Learning& learning) {
    bool decoded = false;
    do {
        CaptureMessage(learning, true);
        if (learning.captureResult > 0 && !learning.keyWaiting) {
            decoded = DecodeSonyMessage(learning.table, learning.confirmation, learning.deviation);
            if (!decoded) {
                WriteProgress('d');
            }
        }
    } while (!decoded && learning.captureResult != 0 && !learning.keyWaiting);

    if (learning.keyWaiting) {
        return false;
    }
    if (learning.captureResult == 0) {
        WriteText(" timeout");
        WriteLineEnd();
        return false;
    }
    ShowDeviation(learning.deviation);
    for (int index = 1; index <= irSettings.bitCount; ++index) {
        if (learning.first.bit[index] != learning.confirmation.bit[index]) {
            WriteText(" error");
            WriteLineEnd();
            return false;
        }
    }
    return true;
}

// One try at the current key name, ending with the operator's answer to its prompt.
AnswerAfterAttempt TryKey(Learning& learning) {
    bool succeeded = ReceiveFirstMessage(learning) && ConfirmMessage(learning);
    // A key that came at any moment of the attempt spoils it, also one after a good confirmation.
    if (KeyAvailable()) {
        WriteText(" interupted");
        WriteLineEnd();
        ReadWholeKey();
        succeeded = false;
    }
    if (!succeeded) {
        WriteText("   a=abort other=retry ? ");
        char answer = ReadWholeKey();
        WriteLineEnd();
        return answer == AbortKey ? AnswerAfterAttempt::Abort : AnswerAfterAttempt::Retry;
    }
    WriteLineEnd();
    WriteText("got ");
    for (int index = 1; index <= irSettings.bitCount; ++index) {
        WriteChar(learning.first.bit[index] != 0 ? '1' : '0');
    }
    WriteText("   a=abort <ret>=save other=retry ? ");
    char answer = ReadWholeKey();
    WriteLineEnd();
    if (answer == AbortKey) {
        return AnswerAfterAttempt::Abort;
    }
    return answer == EnterKey ? AnswerAfterAttempt::Save : AnswerAfterAttempt::Retry;
}

bool ConfirmQuit() {
    for (;;) {
        WriteText("quit (y/n) ? ");
        char answer = ReadFirstCharacter();
        if (answer == 'y' || answer == 'n') {
            return answer == 'y';
        }
    }
}

}  // namespace

void LearnSonyKeys() {
    Learning learning{};
    if (!CreateKeyCodeFile(learning.writer)) {
        return;
    }
    for (;;) {
        WriteText("key (<ret> to quit) ? ");
        ReadAnswerLine(learning.keyName);
        if (learning.keyName.length == 0) {
            if (ConfirmQuit()) {
                break;
            }
            continue;
        }
        AnswerAfterAttempt answer = AnswerAfterAttempt::Retry;
        do {
            answer = TryKey(learning);
        } while (answer == AnswerAfterAttempt::Retry);
        // A line that could not be written ends the run as the operator's quit would.
        if (answer == AnswerAfterAttempt::Save &&
            !SaveKeyLine(learning.writer, learning.first, learning.keyName)) {
            break;
        }
    }
    CloseKeyCodeFile(learning.writer);
}

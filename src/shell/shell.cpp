/*
 * Takes a session from the banner to its exit status. Set-up comes either from console questions
 * or from three program arguments, and both ways fill the shared irSettings. During set-up the
 * port is opened once as a probe and closed again; after the timing check it is opened a second
 * time, now with the chosen levels in irSettings. The batchRepeat value left by the set-up then
 * decides between a single keypad run and the menu loop.
 */
#include "shell/shell.h"

#include <cstring>

#include "common/dialogue.h"
#include "common/ir_settings.h"
#include "common/number_output.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "modes/code_generator.h"
#include "modes/key_learning.h"
#include "modes/keypad.h"
#include "modes/raw_recorder.h"
#include "modes/receiver_test.h"
#include "modes/sony_echo.h"
#include "modes/timing_echo.h"
#include "platform/console.h"
#include "platform/program.h"

namespace {

constexpr double SystemTimingLimit = 0.0001;  // seconds; about 119 ticks
constexpr uint8_t ProbeTransmitterMode = 2;

// A null operation marks an entry that is shown but runs nothing; RunMenu must test for it before
// the call.
struct MenuEntry {
    char key;
    const char* text;
    void (*operation)();
};

// The keypad asks its file name and transmission count itself when the menu calls it.
void RunQuietKeypad() {
    RunKeypad(0, TextLine{}, 0);
}
void RunVerboseKeypad() {
    RunKeypad(1, TextLine{}, 0);
}

// Shown in this order. The keys are compared as characters, so an entry can be moved without
// renumbering, but '0' is also the character that ends RunMenu.
const MenuEntry MenuEntries[] = {
    {'1', "1=test receiver (textmode)", TestReceiverText},
    {'2', "2=test receiver (graphic)", TestReceiverGraphic},
    {'3', "3=test timing and echo messages", EchoTimingTest},
    {'4', "4=save basic mesages to file", RecordRawMessages},
    {'5', "5=receive and echo sony message", EchoSonyMessages},
    {'6', "6=receive sony messages to file", LearnSonyKeys},
    {'7', "7=transmit sony messages from file (USE THIS!!!)", RunQuietKeypad},
    {'8', "8=generate and transmit sony messages", GenerateSonyCodes},
    {'9', "9=transmit sony messages from file (verbose)", RunVerboseKeypad},
    {'0', "0=quit", nullptr},
};

void WriteLine(const char* text) {
    WriteText(text);
    WriteLineEnd();
}

void WriteBannerAndUsage() {
    WriteLine("QUIVO - learns and replays the codes of Sony infrared remote controls (Ver. 4)");
    WriteLineEnd();
    WriteLine("Now reads 12bit,15bit & 20bit");
    WriteLineEnd();
    WriteLine("usage: RODAZIRO");
    WriteLine("   or: RODAZIRO [<com> <level> <filename.sny>]");
    WriteLine("       <com> port: 1,2,3,4");
    WriteLine("       output active <level>: 0=low 1=high 2,3=LED");
    WriteLineEnd();
}

// Asks until the answer is a whole number from low to high.
int32_t AskNumber(const char* question, int32_t low, int32_t high) {
    // Text that is no number and a number outside the range are treated alike: the question is put
    // again without an error message.
    for (;;) {
        WriteText(question);
        int32_t answer = 0;
        if (ReadWholeNumber(answer) && answer >= low && answer <= high) {
            return answer;
        }
    }
}

// The range check of AskNumber lets 13 or 16 through, so the three valid widths are tested again
// here and any other number repeats the question.
int32_t AskBitCount() {
    for (;;) {
        int32_t answer = AskNumber("number of bits 12, 15 or 20 ? ", 12, 20);
        if (answer == 12 || answer == 15 || answer == 20) {
            return answer;
        }
    }
}

// A program argument that is a whole number and nothing else, read as an answer is.
bool ParseArgumentNumber(const char* text, int32_t& value) {
    int length = static_cast<int>(std::strlen(text));
    int position = 0;
    int32_t parsed = 0;
    // Anything left over behind the number fails the argument, and value is written only when the
    // whole text was used, so a caller keeps its old value on failure.
    if (!ParseWholeNumber(text, length, position, parsed) || position != length) {
        return false;
    }
    value = parsed;
    return true;
}

// Opens the port with the LED set-up and closes it again: does the port exist at all?
bool ProbePort() {
    // The probe overwrites both level settings. Callers must therefore set comPort before it and
    // store the user's levels after it, or the choice would be lost.
    irSettings.receiverMask = 0;
    irSettings.transmitterMode = ProbeTransmitterMode;
    if (!OpenIrPort(irSettings.comPort)) {
        WriteText("com");
        WriteInteger(irSettings.comPort);
        WriteLine(" error");
        return false;
    }
    CloseIrPort();
    return true;
}

// Measures the clock and leaves the result in irSettings.systemTiming. Returns true to go on; a
// slow result leaves the decision to the user.
bool CheckSystemTiming() {
    StartTickClock();
    irSettings.systemTiming = MeasureSystemTiming();
    WriteText("system timing: ");
    WriteReal(irSettings.systemTiming, 8, 6);
    WriteLine(" sec");
    if (irSettings.systemTiming <= SystemTimingLimit) {
        return true;
    }
    WriteLine("WARNING: unstable or slow system timing");
    WriteLine("         -> QUIVO might not operate reliable!");
    WriteLine("Hint: Don't use QUIVO from a DOS-Window within MS-Windows.");
    WriteLineEnd();
    WriteText("continue (y/n): ");
    TextLine answer;
    ReadAnswerLine(answer);
    // Only a single lower-case y continues; "yes", "Y" and an empty line all end the program.
    return answer.length == 1 && answer.text[0] == 'y';
}

void RunMenu() {
    char choice = 0;
    do {
        WriteLineEnd();
        for (const MenuEntry& entry : MenuEntries) {
            WriteLine(entry.text);
        }
        WriteText("? ");
        choice = ReadFirstCharacter();
        for (const MenuEntry& entry : MenuEntries) {
            // The null test keeps '0' from calling through an empty pointer. A character that
            // matches no entry falls through, and the menu is shown again.
            if (entry.key == choice && entry.operation != nullptr) {
                entry.operation();
            }
        }
    } while (choice != '0');
}

// The set-up from the four console questions.
bool SetUpInteractively() {
    // Zero is what later sends RunProgram to the menu.
    irSettings.batchRepeat = 0;
    irSettings.comPort = static_cast<int16_t>(AskNumber("com (1,2,3,4)? ", 1, 4));
    if (!ProbePort()) {
        return false;
    }
    int32_t receiverLevel = AskNumber("receiver input active level (0=low, 1=high) ? ", 0, 1);
    // The mask is the inverse of the level: active high (1) gives 0, active low (0) gives 1.
    irSettings.receiverMask = static_cast<uint8_t>(1 - receiverLevel);
    int32_t transmitterLevel =
        AskNumber("transmitter output active level (0=low, 1=high, 2,3=LED) ? ", 0, 3);
    // Flipping the lowest bit swaps values within a pair: 0 and 1 change places, and so do 2 and
    // 3. The LED levels thus stay at 2 or above, which is the test TransmitPulseTrain makes for
    // LED mode.
    irSettings.transmitterMode = static_cast<uint8_t>(transmitterLevel ^ 1);
    irSettings.bitCount = static_cast<int16_t>(AskBitCount());
    return true;
}

// The set-up from the three program arguments; the status to end with on failure.
int SetUpFromArguments() {
    int32_t comPort = 0;
    // The range is checked on the 32-bit value, before the cast to 16 bits could turn a large
    // number into a valid port.
    if (!ParseArgumentNumber(ArgumentText(1), comPort) || comPort < 1 || comPort > 4) {
        WriteLine("<com> parameter error");
        return ExitParameterError;
    }
    irSettings.comPort = static_cast<int16_t>(comPort);
    if (!ProbePort()) {
        return ExitPortError;
    }
    int32_t level = 0;
    if (!ParseArgumentNumber(ArgumentText(2), level) || level < 0 || level > 3) {
        WriteLine("<level> parameter error");
        return ExitParameterError;
    }
    const char* fileName = ArgumentText(3);
    size_t length = std::strlen(fileName);
    // Must come before the copy, which takes length bytes without a limit of its own.
    if (length > TextLineCapacity) {
        // Cut, the name would be another file's.
        ReportProblem("a file name has at most 255 characters");
        WriteLine("file error");
        return ExitFileError;
    }
    std::memcpy(irSettings.batchFile.text, fileName, length);
    irSettings.batchFile.text[length] = '\0';
    irSettings.batchFile.length = static_cast<int>(length);
    irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);
    irSettings.receiverMask = 0;
    // Any value above 0 selects the keypad in RunProgram, which also passes it on as the
    // transmission count.
    irSettings.batchRepeat = 3;
    // Nobody gives the width on the command line: the keypad takes it from the file's first key
    // line as it loads the file, which it reads once, so that a pipe loads as well.
    return ExitSuccess;
}

}  // namespace

int RunProgram() {
    ResetIrSettings();
    irSettings.lastKey = 0;
    WriteBannerAndUsage();

    int argumentCount = ArgumentCount();
    // None or exactly three arguments are accepted; one, two or more than three end in a parameter
    // error before the port is touched.
    if (argumentCount == 0) {
        if (!SetUpInteractively()) {
            return ExitPortError;
        }
    } else if (argumentCount == 3) {
        int status = SetUpFromArguments();
        if (status != ExitSuccess) {
            return status;
        }
    } else {
        WriteLine("parameter error");
        return ExitParameterError;
    }

    // Declining to continue is the user's choice and no failure, hence the success status. The
    // probe has already closed the port, so nothing is left to release.
    if (!CheckSystemTiming()) {
        return ExitSuccess;
    }
    OpenIrPort(irSettings.comPort);
    int status = ExitSuccess;
    if (irSettings.batchRepeat > 0) {
        if (!RunKeypad(0, irSettings.batchFile, irSettings.batchRepeat)) {
            status = ExitFileError;
        }
    } else {
        RunMenu();
    }
    CloseIrPort();
    return status;
}

// Signals in the middle of the modes, also inside a transmission or a capture: the program ends
// with 128 plus the signal, its recording complete; a kill -9 keeps every key line saved.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

const std::string SetUpAnswers = "1\n1\n1\n12\n";

std::string LastLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') {
        --end;
    }
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

struct SignalCase {
    const char* mode;
    std::string input;
    const char* awaited;
};

TEST(Signals, EndEveryModeWithTheirStatusAndACompleteRecording) {
    TempDir dir;
    std::string tv = std::string(RODAZIRO_EXAMPLES) + "/tv.sny";
    const SignalCase cases[] = {
        // A key press that sends 30,000 frames: the signal comes inside a transmission.
        {"keypad", SetUpAnswers + "9\n" + tv + "\n30000\na", "quit\naa"},
        // Captures one after another, a second each with interrupts off.
        {"sony echo", SetUpAnswers + "5\n", "q=quit"},
        {"timing echo", SetUpAnswers + "3\n", "press any key to transmit last 5 messages"},
        {"receiver text", SetUpAnswers + "1\n", "1=test receiver"},
    };
    for (const SignalCase& signalCase : cases) {
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            std::string recording = dir.Path("sent.txt");
            ProgramResult result = SignalRodaziro({}, signalCase.input, signalCase.awaited,
                                                  signalNumber, {{"RODAZIRO_SIM_TX", recording}});
            EXPECT_EQ(result.status, 128 + signalNumber) << signalCase.mode;
            std::string sent = ReadWholeFile(recording);
            if (!sent.empty()) {
                EXPECT_EQ(LastLine(sent).rfind("pulse ", 0), 0u)
                    << signalCase.mode << ": a recording ends with its last pulse";
                EXPECT_EQ(sent.back(), '\n') << signalCase.mode;
            }
        }
    }
    // The verbose keypad shows each frame sent: two were, so the recording holds them whole.
    ProgramResult result = SignalRodaziro({}, SetUpAnswers + "9\n" + tv + "\n30000\na", "quit\naa",
                                          SIGTERM, {{"RODAZIRO_SIM_TX", dir.Path("keypad.txt")}});
    EXPECT_EQ(result.status, 128 + SIGTERM);
    std::string sent = ReadWholeFile(dir.Path("keypad.txt"));
    size_t pulses = 0;
    for (size_t at = sent.find("pulse "); at != std::string::npos;
         at = sent.find("pulse ", at + 1)) {
        ++pulses;
    }
    EXPECT_GE(pulses, 2 * 13u) << "two frames of a header and 12 bits";
}

TEST(Signals, KillNineKeepsEverySavedKeyLine) {
    TempDir dir;
    std::string file = dir.Path("made.sny");
    // The code generator saves a key, then waits in its send loop for more.
    std::string input = SetUpAnswers + "8\n" + file + "\nmy device\n\n\npower\n\n";
    ProgramResult result = SignalRodaziro({}, input, "saving ", SIGKILL);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_EQ(ReadWholeFile(file), "my device\r\n000000000000:power\r\n");
}

}  // namespace

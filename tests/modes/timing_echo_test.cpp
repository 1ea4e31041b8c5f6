// The timing test and echo on the simulated machine: an NEC-style remote's light as the scene,
// keys that arrive at their moment, the transmitter's light recorded.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "modes/nec_remote.h"
#include "modes/timing_echo.h"
#include "support/sim_session.h"

namespace {

constexpr double MicrosecondsPerSecond = 1e6;
// The silence that ends a capture, which the shown pause adds back.
constexpr double MessageEndSeconds = 0.02;
constexpr double ToleranceSeconds = 10e-6;
// A pause loses the samples that found the message's end and the silence after it, and the
// start of the next capture: a few samples of a few port accesses each.
constexpr double PauseToleranceSeconds = 20e-6;
constexpr int SlotCount = 5;

void StartMachine() {
    StartTestPlatform(TestOptions());
    ResetIrSettings();
    irSettings.receiverMask = 0;     // receiver active high
    irSettings.transmitterMode = 0;  // transmitter active high
    ASSERT_TRUE(OpenIrPort(1));
    StartTickClock();
}

double Seconds(VirtualTime time) {
    return static_cast<double>(time) / QuantaPerSecond;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each duration in milliseconds, 7 columns and 2 decimals, a slash before marks and a backslash
// before spaces.
std::string MillisecondsLine(const std::vector<int>& microseconds) {
    std::string line;
    for (size_t index = 0; index < microseconds.size(); ++index) {
        char text[32];
        std::snprintf(text, sizeof text, "%c%7.2f", index % 2 == 0 ? '/' : '\\',
                      microseconds[index] / 1000.0);
        line += text;
    }
    return line;
}

// The pause of a count line, which must read "<marks> bits   <pause> s pause" with the pause in
// 9 columns; NAN when the line is not one.
double PauseOfCountLine(const std::string& line, int marks) {
    std::smatch match;
    std::regex countLine(std::to_string(marks) + " bits   ( \\d\\.\\d{6}) s pause");
    if (!std::regex_match(line, match, countLine)) {
        return NAN;
    }
    return std::stod(match[1]);
}

TEST(EchoTimingTest, ShowsEachMessageAsSentAndEchoesTheLastPass) {
    StartMachine();
    VirtualTime sceneEnd = 0;
    std::vector<VirtualTime> starts = AppendNecMessages(sceneEnd, Microseconds(100000), SlotCount);
    // Enter comes while the fifth message is received, when the capture no longer looks at the
    // keyboard; the pass completes and the key answers the next question.
    VirtualTime enter = starts[4] + Microseconds(1000);
    ScheduleSceneKeys(enter, "\r");
    // An echo pass lasts less than five periods: the second Enter comes during the second pass.
    ScheduleSceneKeys(enter + Microseconds(7 * NecPeriodMicroseconds), "\r");
    VirtualTime modeStart = MachineTime();
    EchoTimingTest();
    std::vector<std::string> lines = Lines(CapturedConsole());
    std::vector<int> light = RecordedLight(CapturedRecording());
    StopPlatform();

    const std::vector<int> message = NecMessage();
    const int marks = static_cast<int>(message.size() + 1) / 2;  // header, 32 bits, final mark
    ASSERT_EQ(marks, 34);
    ASSERT_EQ(lines.size(), 1 + 2 * SlotCount + 4u) << CapturedConsole();
    EXPECT_EQ(lines[0], "press any key to transmit last 5 messages");
    double pauses[SlotCount];
    for (int slot = 0; slot < SlotCount; ++slot) {
        EXPECT_EQ(lines[1 + 2 * slot], MillisecondsLine(message)) << "slot " << slot + 1;
        pauses[slot] = PauseOfCountLine(lines[2 + 2 * slot], marks);
        ASSERT_FALSE(std::isnan(pauses[slot])) << lines[2 + 2 * slot];
    }
    // The first pause is the silence since the mode began, the others the silence between
    // messages.
    EXPECT_NEAR(pauses[0], Seconds(starts[0] - modeStart) + MessageEndSeconds,
                PauseToleranceSeconds);
    for (int slot = 1; slot < SlotCount; ++slot) {
        EXPECT_NEAR(pauses[slot], NecSilenceMicroseconds() / MicrosecondsPerSecond,
                    PauseToleranceSeconds)
            << "slot " << slot + 1;
    }
    EXPECT_EQ(lines[11], "press <ret> to start transmitting");
    EXPECT_EQ(lines[12], "press any key to quit");
    EXPECT_EQ(lines[13], "1234512345");
    EXPECT_EQ(lines[14], "press <ret>");

    // Darkness up to the first echo, then two passes of five messages, each followed by the
    // pause its capture measured before it.
    const size_t echoes = 2 * SlotCount;
    ASSERT_EQ(light.size(), 1 + echoes * message.size() + (echoes - 1));
    EXPECT_LT(light[0], 0);
    size_t item = 1;
    for (size_t echo = 0; echo < echoes; ++echo) {
        for (size_t index = 0; index < message.size(); ++index, ++item) {
            int expected = index % 2 == 0 ? message[index] : -message[index];
            EXPECT_NEAR(light[item], expected, ToleranceSeconds * MicrosecondsPerSecond)
                << "echo " << echo + 1 << " entry " << index + 1;
        }
        if (echo + 1 < echoes) {
            double finalPause = pauses[echo % SlotCount] - MessageEndSeconds;
            EXPECT_NEAR(-light[item] / MicrosecondsPerSecond, finalPause, ToleranceSeconds)
                << "after echo " << echo + 1;
            ++item;
        }
    }
}

TEST(EchoTimingTest, FailedCapturesShowAsLinesAndAreNotEchoed) {
    StartMachine();
    const VirtualTime darkness = Microseconds(100000);
    const int markMicroseconds = 1000;
    AppendSceneLight(false, darkness);
    AppendSceneLight(true, Microseconds(markMicroseconds));
    // Slot 1 takes the single mark and slots 2 to 5 time out after a second each; a key while
    // slot 1 of the second pass waits fails the whole pass and ends the capture loop.
    ScheduleSceneKeys(Microseconds(4500000), "x");
    ScheduleSceneKeys(Microseconds(4600000), "\r");
    ScheduleSceneKeys(Microseconds(4700000), "q\r");
    VirtualTime modeStart = MachineTime();
    EchoTimingTest();
    std::vector<std::string> lines = Lines(CapturedConsole());
    std::vector<int> light = RecordedLight(CapturedRecording());
    StopPlatform();

    std::vector<std::string> expected = {"press any key to transmit last 5 messages",
                                         MillisecondsLine({markMicroseconds}), "1 bits"};
    expected.insert(expected.end(), 4, "timeout");
    expected.insert(expected.end(), 5, "error");
    for (const char* line :
         {"press <ret> to start transmitting", "press any key to quit", "", "press <ret>"}) {
        expected.push_back(line);
    }
    ASSERT_EQ(lines.size(), expected.size()) << CapturedConsole();
    for (size_t index = 0; index < lines.size(); ++index) {
        if (index == 2) {
            EXPECT_NEAR(PauseOfCountLine(lines[index], 1),
                        Seconds(darkness - modeStart) + MessageEndSeconds, PauseToleranceSeconds)
                << lines[index];
            continue;
        }
        EXPECT_EQ(lines[index], expected[index]) << "line " << index + 1;
    }
    for (int item : light) {
        EXPECT_LT(item, 0) << "the transmitter lit up";
    }
}

}  // namespace

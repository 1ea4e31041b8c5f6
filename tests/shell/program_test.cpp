// The program run in-process on the simulated machine, where the timing check's gap can be set to
// the tick and the settings and port writes it leaves can be looked at.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "shell/shell.h"
#include "support/sim_session.h"

namespace {

constexpr int AccessesPerTimingPass = 4;  // the MSR read and the timer's latch and two bytes
constexpr int Mcr = 4;

// Runs the program on these answers; every access costs the given time.
int RunWith(const std::string& answers, VirtualTime accessCost = 1000 * QuantaPerNanosecond) {
    PlatformOptions options = TestOptions(answers);
    options.accessCost = accessCost;
    StartTestPlatform(options);
    return RunProgram();
}

bool Shows(const std::string& text) {
    return CapturedConsole().find(text) != std::string::npos;
}

TEST(SystemTiming, WarningAboveOneHundredMicroseconds) {
    const struct {
        int gapTicks;
        const char* line;
        bool warns;
    } cases[] = {
        {25, "system timing: 0.000021 sec\n", false},   // 0.0000210 s
        {119, "system timing: 0.000100 sec\n", false},  // 0.0000997 s
        {120, "system timing: 0.000101 sec\n", true},   // 0.0001006 s
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunWith("1\n1\n1\n12\ny\n0\n", Ticks(c.gapTicks) / AccessesPerTimingPass), 0);
        EXPECT_TRUE(Shows(c.line)) << c.gapTicks << " ticks:\n" << CapturedConsole();
        EXPECT_EQ(Shows("WARNING: unstable or slow system timing\n"), c.warns) << c.gapTicks;
        EXPECT_EQ(Shows("continue (y/n): "), c.warns) << c.gapTicks;
        EXPECT_TRUE(Shows("0=quit\n? ")) << c.gapTicks;
        EXPECT_DOUBLE_EQ(irSettings.systemTiming, c.gapTicks / 1193180.0);
        EXPECT_EQ(InterruptEnableCount(), InterruptDisableCount());
        EXPECT_TRUE(InterruptsEnabled());
        StopPlatform();
    }
}

TEST(SetUp, AnswersBecomeTheSettings) {
    const struct {
        const char* answers;
        int16_t comPort;
        uint8_t receiverMask;
        uint8_t transmitterMode;
        int16_t bitCount;
    } cases[] = {
        {"1\n1\n1\n12\n0\n", 1, 0, 0, 12},
        {"2\n0\n0\n15\n0\n", 2, 1, 1, 15},
        {"1\n1\n2\n20\n0\n", 1, 0, 3, 20},
        {"1\n1\n3\n12\n0\n", 1, 0, 2, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunWith(c.answers), 0) << c.answers;
        EXPECT_EQ(irSettings.comPort, c.comPort) << c.answers;
        EXPECT_EQ(irSettings.receiverMask, c.receiverMask) << c.answers;
        EXPECT_EQ(irSettings.transmitterMode, c.transmitterMode) << c.answers;
        EXPECT_EQ(irSettings.bitCount, c.bitCount) << c.answers;
        EXPECT_EQ(irSettings.batchRepeat, 0) << c.answers;
        StopPlatform();
    }
}

TEST(SetUp, PortIsProbedOpenedAndClosedAgain) {
    // Transmitter level 0: the final open writes the off level with RTS set.
    EXPECT_EQ(RunWith("1\n1\n0\n12\n0\n"), 0);
    std::vector<uint8_t> modemControl;
    for (const RegisterWrite& write : SimRegisterWrites(0)) {
        if (write.offset == Mcr) {
            modemControl.push_back(write.value);
        }
    }
    // The probe with the LED set-up, its close, the final open, the close at the end.
    EXPECT_EQ(modemControl, (std::vector<uint8_t>{0x01, 0x00, 0x03, 0x00}));
    StopPlatform();
}

}  // namespace

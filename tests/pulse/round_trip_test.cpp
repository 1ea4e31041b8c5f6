// Transmit a Sony frame on the simulated port, feed its recording back as a scene, capture and
// decode it: the same bits come back, with the timing the encoder meant.

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "pulse/capture.h"
#include "pulse/transmit.h"
#include "sony/sony_decoder.h"
#include "sony/sony_encoder.h"
#include "support/sim_session.h"

namespace {

// Bits are numbered from 1, so "101" sets bit[1] = 1, bit[2] = 0 and bit[3] = 1; positions past
// the last digit keep the zero of the initializer.
BitPattern PatternOf(const char* digits) {
    BitPattern bits{};
    for (int index = 1; digits[index - 1] != '\0'; ++index) {
        bits.bit[index] = digits[index - 1] == '1' ? 1 : 0;
    }
    return bits;
}

// Level 1 drives the transmitter with RTS active high, level 0 active low.
std::string Transmitted(const BitPattern& bits, int bitCount, int level) {
    PlatformOptions options = TestOptions();
    // Wiring and mode must change together: level 1 pairs High with mode 0, level 0 pairs Low with
    // mode 1, since the settings hold the level XOR 1.
    options.transmitterWiring = level == 1 ? TransmitterWiring::High : TransmitterWiring::Low;
    StartTestPlatform(options);
    ResetIrSettings();
    // The encoder call is given no length, so the bit count reaches it through the settings.
    irSettings.bitCount = static_cast<int16_t>(bitCount);
    irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // result.
    EXPECT_TRUE(OpenIrPort(1));
    StartTickClock();
    PulseTable table{};
    TickCount finalPause = 0;
    EncodeSonyMessage(bits, table, finalPause);
    TransmitPulseTrain(table, finalPause);
    CloseIrPort();
    std::string recording = CapturedRecording();
    StopPlatform();
    return recording;
}

// Each case runs two platform sessions in turn, one that sends and one that captures, linked only
// by the recording text.
TEST(RoundTrip, EveryBitCountComesBackWithItsBits) {
    const char* patterns[] = {
        "101010000001",         "000000000000",         "111111111111",
        "110100111000101",      "000000000000000",      "111111111111111",
        "00111110101110011100", "00000000000000000000", "11111111111111111111"};
    for (int level : {1, 0}) {
        for (const char* digits : patterns) {
            SCOPED_TRACE("level " + std::to_string(level));
            int bitCount = static_cast<int>(std::string(digits).size());
            BitPattern sent = PatternOf(digits);
            std::string recording = Transmitted(sent, bitCount, level);
            ASSERT_NE(recording.find("pulse"), std::string::npos) << digits;

            TempDir dir;
            PlatformOptions options = TestOptions();
            // Leading darkness so that the capture sees the silence before the message.
            options.sceneFile = dir.Write("scene", "space 50000\n" + recording);
            StartTestPlatform(options);
            ResetIrSettings();
            irSettings.bitCount = static_cast<int16_t>(bitCount);
            ASSERT_TRUE(OpenIrPort(1));
            StartTickClock();
            PulseTable captured{};
            TickCount result =
                CapturePulseTrain(captured, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, false);
            // Stopped before the assertions, since a failing ASSERT leaves the test at once.
            StopPlatform();
            // The result is the silence before the message, here at least 50 ms or about 59,660
            // ticks; 0 would mean no activity and -1 a failed capture.
            ASSERT_GT(result, SonyMaxPulse) << digits;
            BitPattern received{};
            // Starts far above the 0.01 limit, so a decoder that never sets it fails the check
            // below.
            double deviation = 1.0;
            ASSERT_TRUE(DecodeSonyMessage(captured, received, deviation)) << digits;
            EXPECT_LT(deviation, 0.01) << digits;
            for (int index = 1; index <= bitCount; ++index) {
                EXPECT_EQ(received.bit[index], sent.bit[index]) << digits << " bit " << index;
            }
        }
    }
}

}  // namespace

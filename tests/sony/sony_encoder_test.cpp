// The encoder's tables and final pauses, and that every encoded pattern decodes to itself.

#include <gtest/gtest.h>

#include <string>

#include "common/ir_settings.h"
#include "sony/sony_decoder.h"
#include "sony/sony_encoder.h"

namespace {

// Fills a table before encoding. It differs from each duration expected here (2864, 1432, 716 and
// 0), so an entry that still holds it was not written.
constexpr uint16_t Untouched = 0xBEEF;
// 45 ms at 1193180 ticks a second: 53693.1, rounded down.
constexpr TickCount FramePeriodTicks = 53693;

// Digits count from 0 but bits from 1, so the first digit lands in bit[1]. bit[0] and the bits
// after the last digit stay 0.
BitPattern PatternOf(const std::string& digits) {
    BitPattern bits{};
    for (size_t index = 0; index < digits.size(); ++index) {
        bits.bit[index + 1] = digits[index] == '1' ? 1 : 0;
    }
    return bits;
}

PulseTable UntouchedTable() {
    PulseTable table;
    for (uint16_t& duration : table.duration) {
        duration = Untouched;
    }
    return table;
}

struct EncodeCase {
    std::string digits;
    TickCount finalPause;
};

TEST(SonyEncoder, TablesAndFinalPausesFillTheFrame) {
    // The header leaves 53693 - 2864 = 50829 ticks. A 0 takes 716 + 716 = 1432 of them and a 1
    // takes 716 + 1432 = 2148, so twelve 0s leave 50829 - 17184 = 33645 and twelve 1s leave 50829
    // - 25776 = 25053. The empty message has only its header and keeps all 50829.
    const EncodeCase cases[] = {
        {"000000000000", 33645},
        {"111111111111", 25053},
        {"000000000000000", 29349},
        {"111111111111111", 18609},
        {"100000000000000", 28633},
        {"00000000000000000000", 22189},
        {"11111111111111111111", 7869},
        {"101010000001", 50829 - 1432 * 12 - 716 * 4},
        {"", 50829},
    };
    for (const EncodeCase& test : cases) {
        SCOPED_TRACE("bits '" + test.digits + "'");
        int count = static_cast<int>(test.digits.size());
        ResetIrSettings();
        irSettings.bitCount = static_cast<int16_t>(count);
        BitPattern bits = PatternOf(test.digits);
        // Bits beyond the count are not part of the message.
        for (int index = count + 1; index <= MaxBitCount; ++index) {
            // PatternOf left these at 0. As 1s, each would take 2148 ticks from the pause if the
            // encoder counted it.
            bits.bit[index] = 1;
        }
        BitPattern before = bits;
        PulseTable table = UntouchedTable();
        TickCount finalPause = 0;
        EncodeSonyMessage(bits, table, finalPause);

        EXPECT_EQ(table.duration[1], 2864);
        TickCount sum = table.duration[1];
        // Bit n has its space at entry 2n and its mark at 2n + 1, after the header at entry 1.
        for (int index = 1; index <= count; ++index) {
            EXPECT_EQ(table.duration[2 * index], 716) << "space " << index;
            EXPECT_EQ(table.duration[2 * index + 1], test.digits[index - 1] == '1' ? 1432 : 716)
                << "mark " << index;
            sum += table.duration[2 * index] + table.duration[2 * index + 1];
        }
        // The 0 that ends the table comes right after the last mark, at entry 26 for 12 bits, and
        // the entries behind it must stay unwritten.
        EXPECT_EQ(table.duration[2 * count + 2], 0);
        for (int position = 2 * count + 3; position <= PulseTableLength; ++position) {
            ASSERT_EQ(table.duration[position], Untouched) << "position " << position;
        }
        EXPECT_EQ(finalPause, test.finalPause);
        EXPECT_EQ(sum + finalPause, FramePeriodTicks);
        // The caller's pattern must come through unchanged, including entry 0 and the 1s set
        // beyond the count.
        for (int index = 0; index <= MaxBitCount; ++index) {
            EXPECT_EQ(bits.bit[index], before.bit[index]);
        }

        // Nothing is carried from one call to the next.
        PulseTable again = UntouchedTable();
        TickCount pauseAgain = 0;
        EncodeSonyMessage(bits, again, pauseAgain);
        EXPECT_EQ(pauseAgain, finalPause);
        for (int position = 1; position <= PulseTableLength; ++position) {
            ASSERT_EQ(again.duration[position], table.duration[position]);
        }
    }
}

// Encoder and decoder agree on the format: every pattern comes back, with the header's excess
// over 2.4 ms as the worst error.
TEST(SonyEncoder, EveryEncodedPatternDecodesToItself) {
    const char* patterns[] = {
        "000000000000",         "111111111111",         "101010000001",
        "000000000000000",      "111111111111111",      "110100111000101",
        "00000000000000000000", "11111111111111111111", "00111110101110011100"};
    for (const char* digits : patterns) {
        SCOPED_TRACE(digits);
        int count = static_cast<int>(std::string(digits).size());
        ResetIrSettings();
        irSettings.bitCount = static_cast<int16_t>(count);
        PulseTable table{};
        TickCount finalPause = 0;
        BitPattern sent = PatternOf(digits);
        EncodeSonyMessage(sent, table, finalPause);
        BitPattern received{};
        double deviation = -1;
        EXPECT_TRUE(DecodeSonyMessage(table, received, deviation));
        // The deviation is in units of 0.6 ms. The header's 2864 ticks are 0.368 too many, which
        // gives about 0.0005; a 716-tick element is only 0.092 over and a 1432-tick mark 0.184, so
        // the header decides the result.
        EXPECT_NEAR(deviation, (2864 / 1193180.0 - 0.0024) / 0.0006, 1e-9);
        for (int index = 1; index <= count; ++index) {
            EXPECT_EQ(received.bit[index], sent.bit[index]) << "bit " << index;
        }
    }
}

}  // namespace

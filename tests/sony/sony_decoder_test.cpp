// The decoder on tables built by hand: which ticks each element may have, what the deviation
// says, and what is left behind when a message is refused.

#include <gtest/gtest.h>

#include <string>

#include "common/ir_settings.h"
#include "sony/sony_decoder.h"

namespace {

constexpr uint16_t HeaderTicks = 2864;
constexpr uint16_t UnitTicks = 716;
constexpr uint16_t OneMarkTicks = 1432;
constexpr uint8_t Untouched = 7;  // no bit ever has this value

// The table of a perfectly timed message.
PulseTable PerfectTable(const std::string& digits) {
    PulseTable table{};
    table.duration[1] = HeaderTicks;
    int position = 2;
    for (char digit : digits) {
        table.duration[position++] = UnitTicks;
        table.duration[position++] = digit == '1' ? OneMarkTicks : UnitTicks;
    }
    table.duration[position] = 0;
    return table;
}

BitPattern UntouchedPattern() {
    BitPattern bits;
    for (uint8_t& bit : bits.bit) {
        bit = Untouched;
    }
    return bits;
}

std::string Digits(const BitPattern& bits, int count) {
    std::string digits;
    for (int index = 1; index <= count; ++index) {
        digits += static_cast<char>('0' + bits.bit[index]);
    }
    return digits;
}

// Twelve bits with a 0 at bit 1 and a 1 at bit 2, so that either kind of data mark can be set.
const std::string TwelveBits = "011010000001";
constexpr int FirstSpace = 2;
constexpr int ZeroMark = 3;  // bit 1
constexpr int OneMark = 5;   // bit 2

struct DecodeCase {
    const char* name;
    int position;  // the element changed, 0 for none
    uint16_t ticks;
    bool valid;
    double deviation;  // as the format's figures give it
    const char* bits;
};

TEST(SonyDecoder, EachElementIsJudgedAgainstItsNominalLength) {
    const DecodeCase cases[] = {
        // The header's 0.368-tick excess over 2.4 ms is the largest error of a perfect table.
        {"perfect timing", 0, 0, true, 0.0005, "011010000001"},
        {"header of 2.01 ms", 1, 2400, false, 0.6476, "011010000001"},
        {"longest header", 1, 3149, true, 0.3986, "011010000001"},
        {"header one tick too long", 1, 3150, false, 0.4000, "011010000001"},
        {"shortest header", 1, 2578, true, 0.3990, "011010000001"},
        {"header one tick too short", 1, 2577, false, 0.4004, "011010000001"},
        {"shortest space", FirstSpace, 430, true, 0.3994, "011010000001"},
        {"space one tick too short", FirstSpace, 429, false, 0.4008, "011010000001"},
        {"longest space", FirstSpace, 1002, true, 0.3996, "011010000001"},
        {"space one tick too long", FirstSpace, 1003, false, 0.4010, "011010000001"},
        {"shortest 0 mark", ZeroMark, 430, true, 0.3994, "011010000001"},
        {"0 mark one tick too short", ZeroMark, 429, false, 0.4008, "011010000001"},
        {"longest valid 0 mark", ZeroMark, 1002, true, 0.3996, "011010000001"},
        {"0 mark one tick too long", ZeroMark, 1003, false, 0.4010, "011010000001"},
        {"longest mark decided as 0", ZeroMark, 1073, false, 0.4988, "011010000001"},
        {"shortest mark decided as 1", ZeroMark, 1074, false, 0.4998, "111010000001"},
        {"shortest valid 1 mark", OneMark, 1146, true, 0.3992, "011010000001"},
        {"1 mark one tick too short", OneMark, 1145, false, 0.4006, "011010000001"},
        {"longest 1 mark", OneMark, 1718, true, 0.3997, "011010000001"},
        {"1 mark one tick too long", OneMark, 1719, false, 0.4011, "011010000001"},
        {"short 1 mark decided as 0", OneMark, 1073, false, 0.4988, "001010000001"},
    };
    ResetIrSettings();
    irSettings.bitCount = 12;
    for (const DecodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        PulseTable table = PerfectTable(TwelveBits);
        if (test.position != 0) {
            table.duration[test.position] = test.ticks;
        }
        PulseTable before = table;
        BitPattern bits = UntouchedPattern();
        double deviation = -1;
        EXPECT_EQ(DecodeSonyMessage(table, bits, deviation), test.valid);
        EXPECT_NEAR(deviation, test.deviation, 0.0001);
        EXPECT_EQ(Digits(bits, 12), test.bits);
        for (int index = 13; index <= MaxBitCount; ++index) {
            EXPECT_EQ(bits.bit[index], Untouched) << "bit " << index;
        }
        for (int position = 1; position <= PulseTableLength; ++position) {
            ASSERT_EQ(table.duration[position], before.duration[position]);
        }
    }
}

TEST(SonyDecoder, EveryBitCountDecodesItsOwnPerfectTable) {
    const char* patterns[] = {"101010000001", "110100111000101", "00111110101110011100"};
    for (const char* digits : patterns) {
        SCOPED_TRACE(digits);
        int count = static_cast<int>(std::string(digits).size());
        ResetIrSettings();
        irSettings.bitCount = static_cast<int16_t>(count);
        BitPattern bits = UntouchedPattern();
        double deviation = -1;
        EXPECT_TRUE(DecodeSonyMessage(PerfectTable(digits), bits, deviation));
        EXPECT_NEAR(deviation, 0.0005, 0.0001);
        EXPECT_EQ(Digits(bits, count), digits);
        for (int index = count + 1; index <= MaxBitCount; ++index) {
            EXPECT_EQ(bits.bit[index], Untouched) << "bit " << index;
        }
    }
}

// A wrong count leaves the pattern as it was and the deviation at 0, whatever the timing.
TEST(SonyDecoder, AWrongCountIsRefusedBeforeAnyTiming) {
    struct CountCase {
        const char* name;
        int bitCount;
        std::string digits;  // of the message in the table
        bool empty;
    };
    const CountCase cases[] = {
        {"15-bit message while set to 12", 12, "110100111000101", false},
        {"11-bit message while set to 12", 12, "11010011100", false},
        {"12-bit message while set to 15", 15, "101010000001", false},
        {"20-bit message while set to 15", 15, "00111110101110011100", false},
        {"12-bit message while set to 20", 20, "101010000001", false},
        {"empty table, 1 bit", 1, "", true},
        {"empty table, 12 bits", 12, "", true},
        {"empty table, 20 bits", 20, "", true},
    };
    for (const CountCase& test : cases) {
        SCOPED_TRACE(test.name);
        ResetIrSettings();
        irSettings.bitCount = static_cast<int16_t>(test.bitCount);
        PulseTable table = PerfectTable(test.digits);
        if (test.empty) {
            table.duration[1] = 0;
        }
        BitPattern bits = UntouchedPattern();
        double deviation = -1;
        EXPECT_FALSE(DecodeSonyMessage(table, bits, deviation));
        EXPECT_EQ(deviation, 0.0);
        for (int index = 1; index <= MaxBitCount; ++index) {
            EXPECT_EQ(bits.bit[index], Untouched) << "bit " << index;
        }
    }
}

// A table with 2n + 1 entries is still the wrong count when entries follow where the 0 belongs.
TEST(SonyDecoder, TheCountEndsAtTheFirstZeroOnly) {
    ResetIrSettings();
    irSettings.bitCount = 12;
    PulseTable table = PerfectTable(TwelveBits);
    table.duration[26] = UnitTicks;
    table.duration[27] = UnitTicks;
    table.duration[28] = 0;
    BitPattern bits = UntouchedPattern();
    double deviation = -1;
    EXPECT_FALSE(DecodeSonyMessage(table, bits, deviation));
    EXPECT_EQ(deviation, 0.0);
    EXPECT_EQ(bits.bit[1], Untouched);

    // A full table without any 0 is read to its end and no further.
    for (int position = 1; position <= PulseTableLength; ++position) {
        table.duration[position] = UnitTicks;
    }
    EXPECT_FALSE(DecodeSonyMessage(table, bits, deviation));
    EXPECT_EQ(deviation, 0.0);
}

}  // namespace

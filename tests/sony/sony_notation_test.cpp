// The Sony fields in every notation, anchored on published pairs: the bits as the decoders of
// LIRC's remotes database (DecodeIR) and Flipper's universal remotes list them, with the codes
// those sources give (device 1 command 21 is 0xA90 in LIRC and sony12:0x10015 in ir-ctl).

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "sony/sony_notation.h"

namespace {

BitPattern BitsOf(const std::string& digits) {
    BitPattern bits{};
    for (size_t index = 0; index < digits.size(); ++index) {
        bits.bit[index + 1] = digits[index] == '1' ? 1 : 0;
    }
    return bits;
}

// Entry 0 and the entries beyond bitCount are not compared, so both patterns need to agree only on
// the message itself.
bool SameBits(const BitPattern& a, const BitPattern& b, int bitCount) {
    return std::equal(a.bit + 1, a.bit + 1 + bitCount, b.bit + 1);
}

// The digits stand in sending order. The fields read them least significant bit first: in
// 101010010000 the command 1010100 is 1 + 4 + 16 = 21 and the device 10000 is 1, so the scancode
// is 1 << 16 | 21 = 0x10015. The LIRC code reads the same digits as one binary number, most
// significant first: 0xA90.
struct NotationCase {
    const char* source;
    const char* bits;
    int device;
    int extended;
    int command;
    uint32_t scancode;
    uint32_t lircCode;
    const char* flipperProtocol;
    // The device alone for 12 and 15 bits. With 20 bits the extended number sits above the
    // device's five bits: 16 + 16 * 32 = 0x210.
    uint32_t flipperAddress;
};

const NotationCase Cases[] = {
    {"TV power (LIRC 0xA90, ir-ctl sony12:0x10015, Flipper SIRC 1/0x15)", "101010010000", 1, 0, 21,
     0x10015, 0xA90, "SIRC", 0x01},
    {"RM-Y168 ENTER (LIRC 0xD10)", "110100010000", 1, 0, 11, 0x1000B, 0xD10, "SIRC", 0x01},
    {"RM-Y168 Sony15 164/31 (DecodeIR)", "111110000100101", 164, 0, 31, 0xA4001F, 0x7C25, "SIRC15",
     0xA4},
    {"audio.ir Power (Flipper SIRC15 0x30/0x15)", "101010000001100", 48, 0, 21, 0x300015, 0x540C,
     "SIRC15", 0x30},
    {"RM-SS800 Sony20 16.16/91 (DecodeIR)", "11011010000100001000", 16, 16, 91, 0x10105B, 0xDA108,
     "SIRC20", 0x210},
    {"tv.ir Ch_next (Flipper SIRC20 0x110/0x34 = 16.8)", "00101100000100010000", 16, 8, 52,
     0x100834, 0x2C110, "SIRC20", 0x110},
    {"RM-SS800 KEY_PLAY Sony20 26.73/50 (DecodeIR)", "01001100101110010010", 26, 73, 50, 0x1A4932,
     0x4CB92, "SIRC20", 0x93A},
};

TEST(SonyNotation, EveryNotationOfThePublishedCodes) {
    for (const NotationCase& c : Cases) {
        SCOPED_TRACE(c.source);
        int bitCount = static_cast<int>(std::string(c.bits).size());
        BitPattern bits = BitsOf(c.bits);
        SonyFields fields = SonyFieldsOfBits(bits, bitCount);
        EXPECT_EQ(fields.bitCount, bitCount);
        EXPECT_EQ(fields.device, c.device);
        EXPECT_EQ(fields.extended, c.extended);
        EXPECT_EQ(fields.command, c.command);
        EXPECT_EQ(SonyScancode(fields), c.scancode);
        EXPECT_EQ(SonyLircCode(bits, bitCount), c.lircCode);
        EXPECT_STREQ(SonyFlipperProtocol(bitCount), c.flipperProtocol);
        EXPECT_EQ(SonyBitCountOfFlipperProtocol(c.flipperProtocol), bitCount);
        EXPECT_EQ(SonyFlipperAddress(fields), c.flipperAddress);
        EXPECT_EQ(std::string(SonyKernelProtocol(bitCount)), "sony" + std::to_string(bitCount));

        // And back from each notation to the same bits.
        BitPattern back{};
        SonyFields parsed{};
        ASSERT_TRUE(SonyFieldsOfScancode(c.scancode, bitCount, parsed));
        SonyBitsOfFields(parsed, back);
        EXPECT_TRUE(SameBits(back, bits, bitCount));
        // Cleared before each way back, so that bits left by the previous notation can't make a
        // conversion that writes nothing pass.
        back = {};
        ASSERT_TRUE(SonyBitsOfLircCode(c.lircCode, bitCount, back));
        EXPECT_TRUE(SameBits(back, bits, bitCount));
        back = {};
        // The address has no room for the command, which is passed beside it, and the bit count
        // tells how to split the address.
        ASSERT_TRUE(SonyFieldsOfFlipper(bitCount, c.flipperAddress, c.command, parsed));
        SonyBitsOfFields(parsed, back);
        EXPECT_TRUE(SameBits(back, bits, bitCount));
    }
}

TEST(SonyNotation, ValuesBeyondTheCodesFieldsAreRefused) {
    SonyFields fields{};
    BitPattern bits{};
    // With 12 bits, 0x200015 has device 32 where five bits end at 31, 0x10080 has command 128
    // where seven bits end at 127, and 0x10115 has an extended number, which only 20-bit codes
    // carry. With 15 bits the device may reach 255, so 0x1000015 is one too high. The last value
    // fits, but 13 is no Sony length.
    const struct {
        uint32_t scancode;
        int bitCount;
    } scancodes[] = {{0x200015, 12}, {0x10080, 12},  {0x10115, 12}, {0x1000015, 15},
                     {0x10115, 15},  {0x200015, 20}, {0x10180, 20}, {0x10015, 13}};
    for (const auto& c : scancodes) {
        EXPECT_FALSE(SonyFieldsOfScancode(c.scancode, c.bitCount, fields))
            << std::hex << c.scancode << " " << std::dec << c.bitCount;
    }
    // The first three values are each one past the largest code of their length, as 0x1000 is for
    // 12 bits; the fourth fits but has an unsupported length.
    EXPECT_FALSE(SonyBitsOfLircCode(0x1000, 12, bits));
    EXPECT_FALSE(SonyBitsOfLircCode(0x8000, 15, bits));
    EXPECT_FALSE(SonyBitsOfLircCode(0x100000, 20, bits));
    EXPECT_FALSE(SonyBitsOfLircCode(0x1, 11, bits));
    EXPECT_FALSE(SonyFieldsOfFlipper(12, 0x20, 0x15, fields));
    EXPECT_FALSE(SonyFieldsOfFlipper(15, 0x100, 0x15, fields));
    // Five device bits and eight extended bits end at 0x1FFF.
    EXPECT_FALSE(SonyFieldsOfFlipper(20, 0x2000, 0x15, fields));
    EXPECT_FALSE(SonyFieldsOfFlipper(12, 0x1, 0x80, fields));
    // 0 stands for an unknown protocol name, and the match is case-sensitive.
    EXPECT_EQ(SonyBitCountOfFlipperProtocol("NEC"), 0);
    EXPECT_EQ(SonyBitCountOfFlipperProtocol("sirc"), 0);
}

}  // namespace

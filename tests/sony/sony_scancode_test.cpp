// Bits as sent, turned into the scancode by which the Linux kernel's Sony decoder reports them:
// real remotes' codes against the device, extension and command numbers DecodeIR gives them,
// and every field at its widest.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sony/sony_scancode.h"

namespace {

BitPattern PatternOf(const std::string& digits) {
    BitPattern bits{};
    for (size_t index = 0; index < digits.size(); ++index) {
        bits.bit[index + 1] = digits[index] == '1' ? 1 : 0;
    }
    return bits;
}

struct RealCode {
    std::string bits;
    std::string protocol;
    uint32_t device;
    uint32_t extension;
    uint32_t command;
    std::string where;
};

std::vector<RealCode> ReadRealCodes() {
    std::ifstream input(std::string(RODAZIRO_TEST_DATA) + "/sony-scancodes.tsv");
    std::vector<RealCode> codes;
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream columns(line);
        RealCode code;
        std::string remote;
        std::string key;
        columns >> code.bits >> code.protocol >> code.device >> code.extension >> code.command >>
            remote >> key;
        code.where = remote + " " + key;
        codes.push_back(code);
    }
    return codes;
}

TEST(SonyScancode, RealRemotesGiveTheKernelsDeviceExtensionAndCommand) {
    std::vector<RealCode> codes = ReadRealCodes();
    ASSERT_EQ(codes.size(), 347u) << "the table is there whole";
    int widths[21] = {};
    for (const RealCode& code : codes) {
        int bitCount = static_cast<int>(code.bits.size());
        ++widths[bitCount];
        EXPECT_EQ(code.protocol, "sony" + std::to_string(bitCount)) << code.where;
        uint32_t expected = code.device << 16 | code.extension << 8 | code.command;
        EXPECT_EQ(SonyScancode(PatternOf(code.bits), bitCount), expected)
            << code.where << ": " << code.bits;
    }
    EXPECT_GT(widths[12], 0);
    EXPECT_GT(widths[15], 0);
    EXPECT_GT(widths[20], 0);
}

// Each field alone at all ones shows where its bits land, and that none spills into another.
TEST(SonyScancode, EachFieldTakesItsOwnBitsLeastSignificantFirst) {
    struct FieldCase {
        const char* bits;
        uint32_t scancode;
    };
    const FieldCase cases[] = {
        {"101010010000", 0x10015},  // a television's power key: device 1, command 0x15
        {"111111100000", 0x7F},
        {"000000011111", 0x1F0000},
        {"100000000000", 0x1},
        {"000000000001", 0x100000},
        {"111111100000000", 0x7F},
        {"000000011111111", 0xFF0000},
        {"000000000000001", 0x800000},
        {"11111110000000000000", 0x7F},
        {"00000001111100000000", 0x1F0000},
        {"00000000000011111111", 0xFF00},
        {"00000000000010000000", 0x100},
        {"00000000000000000001", 0x8000},
    };
    for (const FieldCase& test : cases) {
        std::string bits = test.bits;
        EXPECT_EQ(SonyScancode(PatternOf(bits), static_cast<int>(bits.size())), test.scancode)
            << bits;
    }
}

}  // namespace

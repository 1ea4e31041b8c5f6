#include "sony/sony_scancode.h"

namespace {

constexpr int CommandBits = 7;
constexpr int ShortDeviceBits = 5;
constexpr int LongDeviceBits = 8;  // 15-bit messages
constexpr int ExtensionBits = 8;   // 20-bit messages
constexpr int DeviceShift = 16;
constexpr int ExtensionShift = 8;

// count bits from position first on, the first the least significant.
uint32_t Field(const BitPattern& bits, int first, int count) {
    uint32_t value = 0;
    for (int index = 0; index < count; ++index) {
        value |= static_cast<uint32_t>(bits.bit[first + index] != 0 ? 1 : 0) << index;
    }
    return value;
}

}  // namespace

uint32_t SonyScancode(const BitPattern& bits, int bitCount) {
    int deviceBits = bitCount == 15 ? LongDeviceBits : ShortDeviceBits;
    uint32_t command = Field(bits, 1, CommandBits);
    uint32_t device = Field(bits, 1 + CommandBits, deviceBits);
    uint32_t extension =
        bitCount == 20 ? Field(bits, 1 + CommandBits + deviceBits, ExtensionBits) : 0;
    return device << DeviceShift | extension << ExtensionShift | command;
}

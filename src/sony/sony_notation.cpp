/*
 * Converts Sony codes between air bits, separate fields and the numbers and names other tools use.
 * Scancodes and Flipper addresses go through SonyFields, while the LIRC code is made straight from
 * the bits. The functions that read a number from outside check the length and the spare high bits
 * before they write any output.
 */
#include "sony/sony_notation.h"

#include <cstring>

namespace {

constexpr int CommandBits = 7;
constexpr int ExtendedBits = 8;

int DeviceBits(int bitCount) {
    // Lengths other than 15 all get 5, even invalid ones, so callers with an unchecked length test
    // IsSonyBitCount as well.
    return bitCount == 15 ? 8 : 5;
}

// The field of `width` bits that starts at air position `first`, least significant bit first.
uint8_t Field(const BitPattern& bits, int first, int width) {
    unsigned value = 0;
    for (int index = 0; index < width; ++index) {
        // The first bit on the air weighs 1, the next 2: bits 1, 1, 0 give 3.
        value |= static_cast<unsigned>(bits.bit[first + index] & 1) << index;
    }
    return static_cast<uint8_t>(value);
}

void PutField(BitPattern& bits, int first, int width, unsigned value) {
    for (int index = 0; index < width; ++index) {
        bits.bit[first + index] = static_cast<uint8_t>((value >> index) & 1);
    }
}

}  // namespace

bool IsSonyBitCount(int bitCount) {
    return bitCount == 12 || bitCount == 15 || bitCount == 20;
}

SonyFields SonyFieldsOfBits(const BitPattern& bits, int bitCount) {
    // The extended field stays 0 unless the code has 20 bits, so packing it later adds nothing.
    SonyFields fields{static_cast<int16_t>(bitCount), 0, 0, 0};
    fields.command = Field(bits, 1, CommandBits);
    fields.device = Field(bits, 1 + CommandBits, DeviceBits(bitCount));
    if (bitCount == 20) {
        fields.extended = Field(bits, 1 + CommandBits + DeviceBits(bitCount), ExtendedBits);
    }
    return fields;
}

void SonyBitsOfFields(const SonyFields& fields, BitPattern& bits) {
    // Only positions 1 to bitCount are written, and value bits above a field's width are dropped.
    PutField(bits, 1, CommandBits, fields.command);
    PutField(bits, 1 + CommandBits, DeviceBits(fields.bitCount), fields.device);
    if (fields.bitCount == 20) {
        PutField(bits, 1 + CommandBits + DeviceBits(fields.bitCount), ExtendedBits,
                 fields.extended);
    }
}

uint32_t SonyScancode(const SonyFields& fields) {
    // Device 1 with command 21 gives 0x010015.
    return static_cast<uint32_t>(fields.device) << 16 |
           static_cast<uint32_t>(fields.extended) << 8 | fields.command;
}

bool SonyFieldsOfScancode(uint32_t scancode, int bitCount, SonyFields& fields) {
    uint32_t device = scancode >> 16;
    uint32_t extended = (scancode >> 8) & 0xFF;
    uint32_t command = scancode & 0xFF;
    // A shift by the field's width leaves just the bits that do not fit: device 0x20 is refused in
    // 12 bits and accepted in 15.
    if (!IsSonyBitCount(bitCount) || command >> CommandBits != 0 ||
        device >> DeviceBits(bitCount) != 0 || (bitCount != 20 && extended != 0)) {
        return false;
    }
    fields = {static_cast<int16_t>(bitCount), static_cast<uint8_t>(command),
              static_cast<uint8_t>(device), static_cast<uint8_t>(extended)};
    return true;
}

const char* SonyKernelProtocol(int bitCount) {
    return bitCount == 20 ? "sony20" : bitCount == 15 ? "sony15" : "sony12";
}

uint32_t SonyLircCode(const BitPattern& bits, int bitCount) {
    uint32_t code = 0;
    for (int position = 1; position <= bitCount; ++position) {
        // The opposite order to Field: three bits 1, 1, 0 give 6 here, not 3.
        code = code << 1 | (bits.bit[position] & 1);
    }
    return code;
}

bool SonyBitsOfLircCode(uint32_t code, int bitCount, BitPattern& bits) {
    // The length is tested first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined.
    if (!IsSonyBitCount(bitCount) || code >> bitCount != 0) {
        return false;
    }
    // The last bit on the air is the lowest of the code, so the positions are filled from the end
    // backwards.
    for (int position = bitCount; position >= 1; --position) {
        bits.bit[position] = static_cast<uint8_t>(code & 1);
        code >>= 1;
    }
    return true;
}

const char* SonyFlipperProtocol(int bitCount) {
    return bitCount == 20 ? "SIRC20" : bitCount == 15 ? "SIRC15" : "SIRC";
}

int SonyBitCountOfFlipperProtocol(const char* protocol) {
    const int bitCounts[] = {12, 15, 20};
    for (int bitCount : bitCounts) {
        // Comparing with the names the other direction gives out keeps the two mappings in step.
        if (std::strcmp(protocol, SonyFlipperProtocol(bitCount)) == 0) {
            return bitCount;
        }
    }
    return 0;
}

uint32_t SonyFlipperAddress(const SonyFields& fields) {
    // Extended 3 and device 2 give 3 * 32 + 2 = 98.
    return fields.bitCount == 20 ? static_cast<uint32_t>(fields.extended) << 5 | fields.device
                                 : fields.device;
}

bool SonyFieldsOfFlipper(int bitCount, uint32_t address, uint32_t command, SonyFields& fields) {
    // In 20-bit codes the address has 13 bits, the device's 5 and the extended device's 8.
    int addressBits = bitCount == 20 ? 5 + ExtendedBits : DeviceBits(bitCount);
    if (!IsSonyBitCount(bitCount) || command >> CommandBits != 0 || address >> addressBits != 0) {
        return false;
    }
    // Address 98 comes apart again as device 98 & 0x1F = 2 and extended 98 >> 5 = 3.
    fields = {static_cast<int16_t>(bitCount), static_cast<uint8_t>(command),
              static_cast<uint8_t>(bitCount == 20 ? address & 0x1F : address),
              static_cast<uint8_t>(bitCount == 20 ? address >> 5 : 0)};
    return true;
}

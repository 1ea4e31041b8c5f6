#pragma once

// The notations other tools write Sony codes in, from and to the bits as they go on the air.
// Bits on the air: the command (7 bits), then the device (5 bits, 8 in 15-bit codes), then in
// 20-bit codes the extended device (8 bits); every field least significant bit first.

#include <cstdint>

#include "common/bit_pattern.h"

struct SonyFields {
    int16_t bitCount;  // 12, 15 or 20
    uint8_t command;   // 0 to 127
    uint8_t device;    // 0 to 31, or 0 to 255 in 15-bit codes
    uint8_t extended;  // 20-bit codes only
};

bool IsSonyBitCount(int bitCount);

SonyFields SonyFieldsOfBits(const BitPattern& bits, int bitCount);
void SonyBitsOfFields(const SonyFields& fields, BitPattern& bits);

// The kernel's scancode, as its Sony decoder packs it and ir-ctl and ir-keytable write it:
// device << 16 | extended << 8 | command.
uint32_t SonyScancode(const SonyFields& fields);
// False when the scancode holds bits that a code of this length cannot carry.
bool SonyFieldsOfScancode(uint32_t scancode, int bitCount, SonyFields& fields);
// "sony12", "sony15", "sony20": the kernel's protocol names.
const char* SonyKernelProtocol(int bitCount);

// The LIRC code: the bits read as a binary number, the first on the air the most significant.
uint32_t SonyLircCode(const BitPattern& bits, int bitCount);
// False when the code has more bits than bitCount.
bool SonyBitsOfLircCode(uint32_t code, int bitCount, BitPattern& bits);

// Flipper Zero's parsed signal: protocol SIRC, SIRC15 or SIRC20; the address is the device, in
// SIRC20 with the extended device above its 5 bits; the command as it is.
const char* SonyFlipperProtocol(int bitCount);
int SonyBitCountOfFlipperProtocol(const char* protocol);  // 0 for none of the three
uint32_t SonyFlipperAddress(const SonyFields& fields);
// False when address or command hold more bits than the protocol carries.
bool SonyFieldsOfFlipper(int bitCount, uint32_t address, uint32_t command, SonyFields& fields);

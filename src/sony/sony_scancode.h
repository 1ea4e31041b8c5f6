#pragma once

#include <cstdint>

#include "common/bit_pattern.h"

// The number by which the Linux kernel's Sony decoder reports a message, and ir-ctl and
// ir-keytable name it: device << 16 | extension << 8 | command. On the air the command comes
// first, 7 bits least significant first, then the device, 5 bits (8 in a 15-bit message), then
// in a 20-bit message the 8-bit extension, each least significant first.
uint32_t SonyScancode(const BitPattern& bits, int bitCount);

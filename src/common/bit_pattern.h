#pragma once

#include <cstdint>

// Bits 1 to bitCount, bit 1 first on the air. Index 0 is unused.
inline constexpr int MaxBitCount = 20;

struct BitPattern {
    uint8_t bit[MaxBitCount + 1];
};

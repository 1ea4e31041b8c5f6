#pragma once

#include <cstdint>

// Positions 1 to 201; odd positions are marks, even positions spaces, each a duration in ticks.
// The first 0 ends the list. Index 0 is unused so that code reads like the position numbers.
inline constexpr int PulseTableLength = 201;

struct PulseTable {
    uint16_t duration[PulseTableLength + 1];
};

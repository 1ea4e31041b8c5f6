#pragma once

#include "common/bit_pattern.h"
#include "common/pulse_table.h"
#include "sony/sony_timing.h"

// Is the table a Sony message of irSettings.bitCount bits with acceptable timing? Writes the bits
// whenever the entry count is right, and the worst element's distance from its nominal length,
// relative to the 0.6 ms unit.
bool DecodeSonyMessage(const PulseTable& table, BitPattern& bits, double& deviation);

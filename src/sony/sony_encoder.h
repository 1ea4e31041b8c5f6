#pragma once

#include "common/bit_pattern.h"
#include "common/pulse_table.h"
#include "common/tick_count.h"
#include "sony/sony_timing.h"

// The Sony message of irSettings.bitCount bits, and the pause after its last mark that completes
// the 45 ms frame.
void EncodeSonyMessage(const BitPattern& bits, PulseTable& table, TickCount& finalPause);

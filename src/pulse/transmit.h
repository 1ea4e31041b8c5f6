#pragma once

#include "common/pulse_table.h"
#include "common/tick_count.h"

// Plays the table out on the transmitter against absolute deadlines, then keeps it off for
// finalPause. Works on its own copy of the table.
void TransmitPulseTrain(PulseTable table, TickCount finalPause);

inline constexpr int TicksPerCarrierByte = 93;  // 9 bits at 115,200 baud

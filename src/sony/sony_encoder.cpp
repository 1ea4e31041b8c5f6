/*
 * Lays a bit pattern out as mark and space lengths in ticks, ended by a zero. Each length is also
 * taken off the frame period, and what remains is the pause.
 */
#include "sony/sony_encoder.h"

#include <cmath>

#include "common/ir_settings.h"
#include "sony/sony_timing.h"

void EncodeSonyMessage(const BitPattern& bits, PulseTable& table, TickCount& finalPause) {
    int bitCount = irSettings.bitCount;
    if (bitCount > MaxBitCount) {
        bitCount = MaxBitCount;  // the pattern holds no more
    }
    finalPause = SonyFramePeriod;
    table.duration[1] = SonyHeaderTicks;
    finalPause -= table.duration[1];
    for (int index = 1; index <= bitCount; ++index) {
        table.duration[2 * index] = SonySpaceTicks;
        // The pause loses the rounded length stored here, so rounding never shifts the frame's
        // total.
        table.duration[2 * index + 1] = static_cast<uint16_t>(
            std::lround((bits.bit[index] + 1) * SonyUnitSeconds * TicksPerSecond));
        finalPause -= table.duration[2 * index];
        finalPause -= table.duration[2 * index + 1];
    }
    // A negative count skips the loop and counts as 0 here, which puts the zero right behind the
    // header.
    table.duration[2 * (bitCount < 0 ? 0 : bitCount) + 2] = 0;
}

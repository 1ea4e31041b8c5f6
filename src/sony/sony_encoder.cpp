#include "sony/sony_encoder.h"

#include <cmath>

#include "common/ir_settings.h"
#include "sony/sony_decoder.h"

namespace {

constexpr uint16_t HeaderTicks = 2864;  // 2.4 ms
constexpr uint16_t SpaceTicks = 716;    // 0.6 ms

}  // namespace

void EncodeSonyMessage(const BitPattern& bits, PulseTable& table, TickCount& finalPause) {
    int bitCount = irSettings.bitCount;
    if (bitCount > MaxBitCount) {
        bitCount = MaxBitCount;  // the pattern holds no more
    }
    finalPause = SonyFramePeriod;
    table.duration[1] = HeaderTicks;
    finalPause -= table.duration[1];
    for (int index = 1; index <= bitCount; ++index) {
        table.duration[2 * index] = SpaceTicks;
        table.duration[2 * index + 1] = static_cast<uint16_t>(
            std::lround((bits.bit[index] + 1) * SonyUnitSeconds * TicksPerSecond));
        finalPause -= table.duration[2 * index];
        finalPause -= table.duration[2 * index + 1];
    }
    table.duration[2 * (bitCount < 0 ? 0 : bitCount) + 2] = 0;
}

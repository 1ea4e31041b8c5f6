/*
 * Recovers Sony bits from a table of mark and space lengths and grades the timing. The entry count
 * is checked first. Then each space and mark is measured, the mark alone deciding its bit, and the
 * largest error found settles the verdict.
 */
#include "sony/sony_decoder.h"

#include <cmath>

#include "common/ir_settings.h"
#include "common/tick_count.h"

namespace {

constexpr double HeaderSeconds = SonyHeaderUnits * SonyUnitSeconds;
constexpr double SpaceSeconds = SonySpaceUnits * SonyUnitSeconds;
constexpr double BitThresholdSeconds = SonyBitThresholdUnits * SonyUnitSeconds;

double Seconds(uint16_t ticks) {
    return ticks / static_cast<double>(TicksPerSecond);
}

}  // namespace

bool DecodeSonyMessage(const PulseTable& table, BitPattern& bits, double& deviation) {
    deviation = 0.0;
    int bitCount = irSettings.bitCount;
    // Entry 1 is the header and each bit adds a space and a mark: 12 bits fill entries 1 to 25, so
    // the ending zero stands at 26.
    int expectedEnd = 2 * bitCount + 2;
    int end = 1;
    while (end <= PulseTableLength && table.duration[end] != 0) {
        ++end;
    }
    if (end != expectedEnd || bitCount < 0 || bitCount > MaxBitCount) {
        return false;
    }

    // Each element is judged against the nominal length of what it was decided to be.
    double worstError = std::fabs(Seconds(table.duration[1]) - HeaderSeconds);
    auto record = [&worstError](double error) {
        if (std::fabs(error) > worstError) {
            worstError = std::fabs(error);
        }
    };
    for (int index = 1; index <= bitCount; ++index) {
        record(Seconds(table.duration[2 * index]) - SpaceSeconds);
        double mark = Seconds(table.duration[2 * index + 1]);
        // The threshold is 0.9 ms, so a mark of 1.0 ms reads as 1. It is then judged against 1.2
        // ms: 0.2 ms off, a third of a unit, within the limit of 0.4.
        bits.bit[index] = mark > BitThresholdSeconds ? 1 : 0;
        record(mark - (bits.bit[index] + 1) * SonyUnitSeconds);
    }
    deviation = worstError / SonyUnitSeconds;
    return deviation <= SonyDeviationLimit;
}

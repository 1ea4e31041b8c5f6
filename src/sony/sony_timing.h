#pragma once

// Sony's infrared format in one place: the decoder judges light by these lengths, the encoder
// makes them, and sny's exchange formats convert to and from them.

#include <cstdint>

#include "common/tick_count.h"

// Every length of the format is a whole number of this unit.
inline constexpr double SonyUnitSeconds = 0.0006;
inline constexpr int64_t SonyUnitMicroseconds = 600;

// The header mark is 4 units, the space before every bit 1, the mark of a bit 1 for a 0 and 2 for
// a 1; a frame starts every 45 ms.
inline constexpr int SonyHeaderUnits = 4;
inline constexpr int SonySpaceUnits = 1;
inline constexpr int64_t SonyHeaderMicroseconds = SonyHeaderUnits * SonyUnitMicroseconds;
inline constexpr int64_t SonySpaceMicroseconds = SonySpaceUnits * SonyUnitMicroseconds;
inline constexpr int64_t SonyMarkMicroseconds(int bit) {
    return (bit + 1) * SonyUnitMicroseconds;
}
inline constexpr int64_t SonyFrameMicroseconds = 45000;
inline constexpr int SonyCarrierHertz = 40000;

// A data mark longer than this many units is a 1.
inline constexpr double SonyBitThresholdUnits = 1.5;
// How far, in units, any element may be from its nominal length.
inline constexpr double SonyDeviationLimit = 0.4;
inline constexpr double SonyDeviationLimitMicroseconds =
    SonyDeviationLimit * static_cast<double>(SonyUnitMicroseconds);

// The lengths the encoder writes, in ticks: the header and the space as fixed values (the nearest
// whole ticks of 2.4 and 0.6 ms), the frame from the start of one header to the next.
inline constexpr uint16_t SonyHeaderTicks = 2864;
inline constexpr uint16_t SonySpaceTicks = 716;
inline constexpr TickCount SonyFramePeriod = 53693;

// The shortest and the longest element the program's Sony modes capture (pulse/capture.h holds
// the same limits in ticks).
inline constexpr int64_t SonyShortestElementMicroseconds = 300;
inline constexpr int64_t SonyLongestElementMicroseconds = 3000;

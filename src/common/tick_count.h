#pragma once

#include <cstdint>

// A count of periods of the interval timer's 1,193,180 Hz input clock.
using TickCount = int32_t;

inline constexpr TickCount TicksPerSecond = 1193180;

#pragma once

#include <cstdint>

#include "common/tick_count.h"

// Channel 0 of the interval timer as a free-running counter, extended to 32 bits in software.

void StartTickClock();
void ResetTickCount();
TickCount ReadTicks();
void WaitUntilTicks(TickCount deadline);

// The longest single polling pass of receiver and timer over half a second, in seconds.
double MeasureSystemTiming();

inline constexpr TickCount SystemTimingSpan = 596590;  // half a second

#pragma once

#include <cstdint>

#include "common/pulse_table.h"
#include "common/tick_count.h"

// Records one infrared message into table. Returns the silence before it (always more than
// maxPulse), 0 when no message began by startTimeout, -1 on a signal that broke the limits or a
// key that came while waiting (the key stays waiting).
TickCount CapturePulseTrain(PulseTable& table, uint16_t minPulse, uint16_t maxPulse,
                            TickCount startTimeout, bool abortOnKey);

// The arguments the modes capture with.
inline constexpr uint16_t RawMinPulse = 119;      // 0.1 ms
inline constexpr uint16_t RawMaxPulse = 23864;    // 20 ms
inline constexpr uint16_t SonyMinPulse = 358;     // 0.3 ms
inline constexpr uint16_t SonyMaxPulse = 3580;    // 3 ms
inline constexpr TickCount CaptureStartTimeout = TicksPerSecond;

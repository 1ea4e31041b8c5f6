#pragma once

#include "common/tick_count.h"

// What the two raw-timing modes show of a capture.

// Indexed by position parity: the backslash stands before a space, the slash before a mark.
inline constexpr char DirectionCharacters[] = "\\/";

// The pause before a message as shown: the capture's leading pause and the 0.02 s of silence it
// waited out to end the message before.
inline double ShownPauseSeconds(TickCount leadingPause) {
    constexpr double MessageEndSeconds = 0.02;
    return static_cast<double>(leadingPause) / TicksPerSecond + MessageEndSeconds;
}

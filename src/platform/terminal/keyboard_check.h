#pragma once

// The keyboard check of platform/keyboard.h. Between two looks at the input it finds no key
// unless a scheduled key falls due, and that much is decided here, in line.

#include "platform/ground/virtual_clock.h"

namespace keyboard_internal {
// Written by keyboard_console.cpp only: before this moment a check finds no key waiting and no
// reason to look at the input, unless a scheduled key falls due. A moment
// (ground/virtual_clock.h).
extern ClockMoment quietUntil;
// The moment of the next key that the scheduled keys type (terminal.h), the last moment while
// they type none.
extern const ClockMoment* nextScheduledKey;

// The check in full, once its time is charged; keyboard_console.cpp.
bool KeyAvailableNow();
}  // namespace keyboard_internal

[[gnu::always_inline]] inline bool KeyAvailable() {
    // A keyboard check takes time on the machine too; without it a loop that only waits for a key
    // would never see a scheduled key come.
    ChargeAccessTime();
    ClockMoment now = CurrentMoment();
    if (now < keyboard_internal::quietUntil && now < *keyboard_internal::nextScheduledKey)
        [[likely]] {
        return false;
    }
    return keyboard_internal::KeyAvailableNow();
}

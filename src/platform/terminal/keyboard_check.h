#pragma once

// The keyboard check of platform/keyboard.h. Between two looks at the input it finds no key
// unless the scene types one, and that much is decided here, in line.

#include "platform/machine/virtual_clock.h"
#include "platform/platform.h"
#include "platform/sim_port/scene.h"

namespace keyboard_internal {
// Written by keyboard_console.cpp only: before this moment a check finds no key waiting and no
// reason to look at the input, unless a scene key falls due.
// A moment (platform/machine/virtual_clock.h).
extern ClockMoment quietUntil;

// The check in full, once its time is charged; keyboard_console.cpp.
bool KeyAvailableNow();
}  // namespace keyboard_internal

[[gnu::always_inline]] inline bool KeyAvailable() {
    // A keyboard check takes time on the machine too; without it a loop that only waits for a key
    // would never see a scene key come.
    ChargeAccessTime();
    ClockMoment now = CurrentMoment();
    if (now < keyboard_internal::quietUntil && !SceneKeyDue(now)) [[likely]] {
        return false;
    }
    return keyboard_internal::KeyAvailableNow();
}

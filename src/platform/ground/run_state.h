#pragma once

// Whether a run is going on, and how it ends: what the waits and the last writes of the end look
// at. Set by the orderly end (ground/orderly_end.h) only.

namespace run_state_internal {
inline bool runGoingOn = false;
inline bool endingForSignal = false;
}  // namespace run_state_internal

// Started, and its end not yet begun. While the end runs, a signal only cuts a wait short.
inline bool RunGoingOn() {
    return run_state_internal::runGoingOn;
}

// The program is ending for a signal: its last output is written only as far as it goes at once.
inline bool EndingForSignal() {
    return run_state_internal::endingForSignal;
}

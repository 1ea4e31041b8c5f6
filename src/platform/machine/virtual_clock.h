#pragma once

// Virtual time and the three time bases: paced (virtual time held to the host's), fast (virtual
// time as fast as the host runs) and host (the host's clock itself). Every port access costs
// time on the virtual clock and is counted.

#include <algorithm>
#include <cstdint>

#include "platform/machine/signals.h"
#include "platform/platform.h"

// Time 0 now, on this time base, with this cost of one port access; no access counted.
void ResetVirtualClock(ClockKind clock, VirtualTime accessCost);

namespace virtual_clock_internal {
// Read and written only by the inline functions below and virtual_clock.cpp: they are inline
// because every port access goes through them.
struct VirtualClock {
    ClockKind kind = ClockKind::Paced;
    VirtualTime accessCost = 0;
    VirtualTime now = 0;
    // Paced: virtual time the host clock had reached when last read. An access that moves `now`
    // past it needs more than its charge, so fast keeps it at the end of time and host at the
    // start.
    VirtualTime hostHorizon = 0;
    int64_t hostStartNanoseconds = 0;
    uint64_t portAccesses = 0;
};
extern VirtualClock state;
}  // namespace virtual_clock_internal

int64_t HostNanoseconds();
// The host's time since the run started.
VirtualTime HostElapsed();
// Paced: waits until the host clock has caught up with virtual time; acts on a signal that comes
// meanwhile.
void PaceToHost();

// The clock the run keeps.
inline ClockKind ClockInUse() {
    return virtual_clock_internal::state.kind;
}

// Virtual time moved on to a moment, unless it is there already.
inline void AdvanceClockTo(VirtualTime time) {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    state.now = std::max(state.now, time);
}

// Paced: accesses go on up to this moment before they ask for the host clock again. The other
// clocks keep theirs: the end of time for fast, the start for host.
inline void SetPacingHorizon(VirtualTime horizon) {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    if (state.kind == ClockKind::Paced) {
        state.hostHorizon = horizon;
    }
}

// Paced: virtual time moved on to the host's, after a wait in real time.
inline void CatchUpWithHost() {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    state.now = std::max(state.now, HostElapsed());
    state.hostHorizon = std::max(state.hostHorizon, state.now);
}

// The time of the current moment, without charging anything for it.
inline VirtualTime CurrentTime() {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    return state.kind == ClockKind::Host ? HostElapsed() : state.now;
}

// On the host clock an access's time is read only where the access uses it: the clock is the
// dearest part of a sample there, and the counter's data reads after a latch need none.
inline constexpr VirtualTime HostTimeUnread = -1;

inline VirtualTime AccessTime(VirtualTime charged) {
    return charged != HostTimeUnread ? charged : HostElapsed();
}

// The time one access costs on the virtual clock, and the chance to act on a signal. Returns the
// access's moment, or HostTimeUnread on the host clock (AccessTime reads it).
inline VirtualTime ChargeAccessTime() {
    if (SignalPending()) {
        ActOnSignal();
    }
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    VirtualTime at = state.now;
    state.now += state.accessCost;
    if (state.now > state.hostHorizon) [[unlikely]] {
        if (state.kind == ClockKind::Host) {
            state.now = at;
            return HostTimeUnread;
        }
        PaceToHost();
    }
    return at;
}

// One bus access, counted.
inline VirtualTime ChargeAccess() {
    ++virtual_clock_internal::state.portAccesses;
    return ChargeAccessTime();
}

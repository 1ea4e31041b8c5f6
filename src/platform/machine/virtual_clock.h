#pragma once

// Virtual time and the three time bases: paced (virtual time held to the host's), fast (virtual
// time as fast as the host runs) and host (the host's clock itself). Every port access costs
// time on the virtual clock and is counted.

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// A moment as the accesses count it: quanta since the clock's origin, a recent moment. Virtual
// time needs more than 64 bits for a long run, but an access, which must be as cheap as the
// machine's own, needs only 64: the origin moves on before the count could overflow, and every
// part that keeps moments for its accesses works them out anew from its times then.
using ClockMoment = int64_t;

// The moments an origin covers before it moves on: 2^62 quanta, 21 hours.
inline constexpr ClockMoment ClockOriginSpan = ClockMoment{1} << 62;

// Time 0 now, on this time base, with this cost of one port access; no access counted.
void ResetVirtualClock(ClockKind clock, VirtualTime accessCost);

// A part that keeps moments names the function that works them out anew from its times; it is
// called whenever the origin moves. A function named twice is kept once.
void FollowClockOrigin(void (*recomputeMoments)());

namespace virtual_clock_internal {
// Read and written only by the inline functions below and virtual_clock.cpp: they are inline
// because every port access goes through them.
struct VirtualClock {
    ClockKind kind = ClockKind::Paced;
    ClockMoment accessCost = 0;
    ClockMoment now = 0;
    VirtualTime origin = 0;
    // Paced: virtual time the host clock had reached when last read.
    VirtualTime hostHorizon = 0;
    int64_t hostStartNanoseconds = 0;
    uint64_t portAccesses = 0;
};
extern VirtualClock state;

// An access that moves `now` past this moment goes to PassHorizon: before the origin's span runs
// out, and paced, where the host clock was when last read. Host keeps the first moment, so that
// every access reads the host clock where it needs it, and so does a signal, so that the next
// access acts on it.
extern std::atomic<ClockMoment> horizon;

// The access whose moment was `at` moved the clock past its horizon: a signal acted on, the
// origin moved on, or paced, virtual time held until the host's has caught up, or on the host
// clock, the access left uncharged. Returns the access's moment as the origin now counts it, or
// HostTimeUnread.
ClockMoment PassHorizon(ClockMoment at);
}  // namespace virtual_clock_internal

int64_t HostNanoseconds();
// The host's time since the run started.
VirtualTime HostElapsed();
// The host's time as a moment, the origin moved on first if it has gone past the origin's span.
ClockMoment HostMoment();
// Paced: waits until the host clock has caught up with virtual time; acts on a signal that comes
// meanwhile.
void PaceToHost();

// The clock the run keeps.
inline ClockKind ClockInUse() {
    return virtual_clock_internal::state.kind;
}

// The time of a moment, and the moment of a time; a time beyond what moments reach gives the
// first or the last moment, which stand for the start and the end of time.
inline VirtualTime TimeOfMoment(ClockMoment moment) {
    return virtual_clock_internal::state.origin + moment;
}
ClockMoment MomentOfTime(VirtualTime time);

// Virtual time moved on to a moment, unless it is there already.
void AdvanceClockTo(VirtualTime time);

// Paced: accesses go on up to this moment before they ask for the host clock again. The other
// clocks keep theirs.
void SetPacingHorizon(VirtualTime horizon);

// Paced: virtual time moved on to the host's, after a wait in real time.
void CatchUpWithHost();

// The current moment and its time, without charging anything for it.
inline ClockMoment CurrentMoment() {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    return state.kind == ClockKind::Host ? HostMoment() : state.now;
}
inline VirtualTime CurrentTime() {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    return state.kind == ClockKind::Host ? HostElapsed() : state.origin + state.now;
}

// On the host clock an access's time is read only where the access uses it: the clock is the
// dearest part of a sample there, and the counter's data reads after a latch need none. The
// moments of accesses are never negative, so this one stands for "not read".
inline constexpr ClockMoment HostTimeUnread = -1;

inline ClockMoment AccessMoment(ClockMoment charged) {
    return charged != HostTimeUnread ? charged : HostMoment();
}
inline VirtualTime AccessTime(ClockMoment charged) {
    return TimeOfMoment(AccessMoment(charged));
}

// The time one access costs on the virtual clock, and the chance to act on a signal. Returns the
// access's moment, or HostTimeUnread on the host clock (AccessMoment reads it).
inline ClockMoment ChargeAccessTime() {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    ClockMoment at = state.now;
    state.now += state.accessCost;
    if (state.now > virtual_clock_internal::horizon.load(std::memory_order_relaxed)) [[unlikely]] {
        return virtual_clock_internal::PassHorizon(at);
    }
    return at;
}

// One bus access, counted.
inline ClockMoment ChargeAccess() {
    ++virtual_clock_internal::state.portAccesses;
    return ChargeAccessTime();
}

#pragma once

// Virtual time on the three time bases (ground/virtual_time.h). Every port access costs time on
// the virtual clock and is counted. Paced, virtual time is held to the host's: it may run a small
// allowance ahead of the host clock (less a hold that a part asks for), and past that the process
// sleeps in the one wait until the host has caught up. It never jumps forward while the program
// polls, so that with the same inputs a paced run gives what a fast run gives, unless the host
// stalled the program for longer than a bound.

#include <atomic>
#include <cstdint>

#include "platform/ground/virtual_time.h"

// A moment as the accesses count it: quanta since the clock's origin, a recent moment. Virtual
// time needs more than 64 bits for a long run, but an access, which must be as cheap as the
// machine's own, needs only 64: the origin moves on before the count could overflow, and every
// part that keeps moments for its accesses works them out anew from its times then.
using ClockMoment = int64_t;

// The moments an origin covers before it moves on: 2^62 quanta, 21 hours.
inline constexpr ClockMoment ClockOriginSpan = ClockMoment{1} << 62;

// How far virtual time may run ahead of the host clock before the process sleeps. A poll of the
// receiver costs the host a few nanoseconds and virtual time 4 us, so a paced program is this far
// ahead almost at once and then sleeps about this long: the process wakes 250 times a second.
// A wake is what costs here: a timer's wake takes the host 40 us in the virtual machine that runs
// the tests (a few us on bare hardware), so 4 ms keeps a waiting program near 1 % of a
// processor, where 1 ms would take 4 %. What comes from outside does not wait for the wake:
// standard input and a kernel IR device's descriptor end the sleep at once, and a key is seen at
// the next look at the keyboard, within a millisecond of virtual time of its coming.
inline constexpr VirtualTime PacingAllowance = 4 * QuantaPerMillisecond;

// A paced program that the host held up for longer than this (a machine that slept, a process
// stopped without being told) jumps to the host's time instead of racing through all it missed.
// Shorter holds, which a loaded host gives, are caught up by running faster than real time, as
// polling does many times over: so virtual time never jumps on a machine that merely is busy.
inline constexpr VirtualTime HostStallBound = 10 * QuantaPerSecond;

// Time 0 now, on this time base, with this cost of one port access; no access counted, no hold.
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
    // Paced: how far virtual time may go before it looks at the host clock again.
    VirtualTime hostHorizon = 0;
    // The host moment of virtual time 0 as the host clock is read (HostTime): moved back by a
    // hold, so that virtual time goes on without a jump.
    int64_t hostStartNanoseconds = 0;
    VirtualTime hold = 0;         // paced: virtual time stays this far behind the host clock
    bool runsFree = false;        // paced: not held to the host for now
    int64_t wakeNanoseconds = 0;  // paced: a sleep ends by this host moment (0: none)
    uint64_t portAccesses = 0;
};
extern VirtualClock state;

// An access that moves `now` past this moment goes to PassHorizon: before the origin's span runs
// out, and paced, where the host clock allowed when last read. Host keeps the first moment, so
// that every access reads the host clock where it needs it, and so does a signal, so that the
// next access acts on it.
extern std::atomic<ClockMoment> horizon;

// The access whose moment was `at` moved the clock past its horizon: a signal acted on, the
// origin moved on, or paced, virtual time held until the host's has caught up, or on the host
// clock, the access left uncharged. Returns the access's moment as the origin now counts it, or
// HostTimeUnread.
ClockMoment PassHorizon(ClockMoment at);
}  // namespace virtual_clock_internal

// The host clock on virtual time's scale: the time since the run started, and since a hold, that
// much more.
VirtualTime HostTime();
// The host's time as a moment, the origin moved on first if it has gone past the origin's span.
ClockMoment HostMoment();
// The host clock's moment (HostNanoseconds) at which HostTime reaches a time, and HostTime at a
// moment of the host clock.
int64_t HostNanosecondsAt(VirtualTime time);
VirtualTime HostTimeAt(int64_t hostNanoseconds);

// Paced: virtual time stays this far behind the host clock from here on, going on now without a
// jump (a kernel IR device, so that what its receiver saw up to a moment has arrived when the
// program looks at that moment). A longer hold later makes virtual time wait for it.
void StartClockHold(VirtualTime hold);
void LengthenClockHold(VirtualTime hold);

// Paced: virtual time runs free of the host clock while `free` (a transmission worked out on
// virtual time), and is held to it again from the next access on.
void RunClockFree(bool free);

// Paced: a part that knows when the program has something to look at (a kernel IR device's
// light, which the program may see once the host clock less the lag has reached it) wakes the
// clock's sleep at that host moment (HostNanoseconds), and virtual time then runs ahead as far
// as the host allows at once, instead of after the allowance. A moment already passed asks for
// nothing: virtual time may run there now.
void WakeClockAt(int64_t hostNanoseconds);

// After a wait for the user: paced, virtual time moved on with the host clock, as the machine
// went on in real time, but not past `notAfter` (the scene key that ended the wait: exactly
// there). The host clock deadline of a wait that ends at a moment of virtual time.
void CatchUpWithHost(VirtualTime notAfter);
int64_t HostDeadlineOfTime(VirtualTime time);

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

// The current moment and its time, without charging anything for it.
inline ClockMoment CurrentMoment() {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    return state.kind == ClockKind::Host ? HostMoment() : state.now;
}
inline VirtualTime CurrentTime() {
    virtual_clock_internal::VirtualClock& state = virtual_clock_internal::state;
    return state.kind == ClockKind::Host ? HostTime() : state.origin + state.now;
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

// Inspection, for tests and benchmarks (platform/platform.h).
VirtualTime MachineTime();
void AdvanceMachineTime(VirtualTime duration);
// Sets the clock as if the run had lasted this long: virtual time, and the origin of the host
// clock so that it reads the same.
void SetMachineClock(VirtualTime time);
uint64_t PortAccessCount();

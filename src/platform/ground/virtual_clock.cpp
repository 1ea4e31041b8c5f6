#include "platform/ground/virtual_clock.h"

#include <algorithm>
#include <limits>

#include "platform/ground/hooks.h"
#include "platform/ground/signals.h"
#include "platform/ground/wait.h"
#include "platform/ground/wait_system.h"

namespace virtual_clock_internal {
VirtualClock state;
std::atomic<ClockMoment> horizon = 0;
}  // namespace virtual_clock_internal

using virtual_clock_internal::horizon;
using virtual_clock_internal::state;

namespace {

// The parts that keep moments: the timer, the scene and the keyboard.
Hooks<4> originFollowers;

constexpr ClockMoment FirstMoment = std::numeric_limits<ClockMoment>::min();

void UpdateHorizon() {
    switch (state.kind) {
        case ClockKind::Fast:
            horizon.store(ClockOriginSpan, std::memory_order_relaxed);
            break;
        case ClockKind::Host:
            horizon.store(FirstMoment, std::memory_order_relaxed);
            break;
        case ClockKind::Paced:
            horizon.store(state.runsFree
                              ? ClockOriginSpan
                              : std::min(MomentOfTime(state.hostHorizon), ClockOriginSpan),
                          std::memory_order_relaxed);
            break;
    }
    // A signal that came before the store above is seen here; one after it, by its handler's.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (SignalPending()) {
        horizon.store(FirstMoment, std::memory_order_relaxed);
    }
}

// The origin moved to a moment that is now.
void StartOriginAt(VirtualTime time) {
    state.origin = time;
    state.now = 0;
    UpdateHorizon();
    originFollowers.RunInOrder();
}

void SetNowTime(VirtualTime time) {
    if (time < state.origin || time - state.origin > ClockOriginSpan) {
        StartOriginAt(time);
    } else {
        state.now = static_cast<ClockMoment>(time - state.origin);
    }
}

// The latest virtual time the host clock allows now: the host's less the hold.
VirtualTime HostLimit() {
    return HostTime() - state.hold;
}

// Paced: virtual time may run the allowance ahead of the host clock less its hold, and is looked
// at again there. Ahead of the host at a look, the process sleeps until the host has caught up
// with it (for the allowance, about), after which virtual time may run ahead by as much again.
// Something from outside (a key, a kernel IR device's samples) or a part's wake ends the sleep
// at once, and virtual time may then run as far ahead at once, so that the program sees it
// now. What is ready is handled before the host clock is read (a kernel IR device's samples put
// on its timeline); a signal that comes is acted on. Returns the limit the host clock set at
// the last look.
VirtualTime PaceToHost() {
    bool woken = SleepUntil(AtOnce) == WaitEnd::Source;
    for (;;) {
        VirtualTime limit = HostLimit();
        if (state.wakeNanoseconds != 0 && HostNanoseconds() >= state.wakeNanoseconds) {
            state.wakeNanoseconds = 0;
            woken = true;
        }
        if (CurrentTime() <= limit || (woken && CurrentTime() <= limit + PacingAllowance)) {
            state.hostHorizon = limit + PacingAllowance;
            return limit;
        }
        int64_t caughtUp = HostNanosecondsAt(CurrentTime() + state.hold);
        woken = SleepUntil(state.wakeNanoseconds != 0 ? std::min(caughtUp, state.wakeNanoseconds)
                                                      : caughtUp) == WaitEnd::Source;
    }
}

}  // namespace

void ResetVirtualClock(ClockKind kind, VirtualTime accessCost) {
    state = virtual_clock_internal::VirtualClock{};
    state.kind = kind;
    state.accessCost = static_cast<ClockMoment>(accessCost);
    state.hostStartNanoseconds = HostNanoseconds();
    SetWordOnSignal(horizon, FirstMoment);
    UpdateHorizon();
    originFollowers.RunInOrder();  // the origin is 0 again, wherever it was in the run before
}

void FollowClockOrigin(void (*recomputeMoments)()) {
    originFollowers.Add(recomputeMoments);
}

ClockMoment MomentOfTime(VirtualTime time) {
    VirtualTime moment = time - state.origin;
    if (moment > std::numeric_limits<ClockMoment>::max()) {
        return std::numeric_limits<ClockMoment>::max();
    }
    if (moment < std::numeric_limits<ClockMoment>::min()) {
        return std::numeric_limits<ClockMoment>::min();
    }
    return static_cast<ClockMoment>(moment);
}

ClockMoment virtual_clock_internal::PassHorizon(ClockMoment at) {
    if (SignalPending()) {
        // Acted on before the access, which then comes at the moment the signal leaves.
        state.now = at;
        ActOnSignal();
        at = state.now;
        state.now += state.accessCost;
        UpdateHorizon();  // back from where the handler set it
    }
    if (state.kind == ClockKind::Host) {
        state.now = at;  // every access comes here, and its horizon stays the first moment
        return HostTimeUnread;
    }
    if (state.now > ClockOriginSpan) {
        StartOriginAt(TimeOfMoment(at));
        state.now = state.accessCost;
        at = 0;
    }
    if (state.kind == ClockKind::Paced && !state.runsFree && CurrentTime() > state.hostHorizon) {
        VirtualTime atTime = TimeOfMoment(at);
        VirtualTime limit = PaceToHost();
        if (limit - atTime > HostStallBound) {
            atTime = limit;
            SetNowTime(limit);
            state.now += state.accessCost;
        }
        at = MomentOfTime(atTime);  // the same moment, wherever the origin went meanwhile
    }
    UpdateHorizon();
    return at;
}

VirtualTime HostTime() {
    return HostTimeAt(HostNanoseconds());
}

VirtualTime HostTimeAt(int64_t hostNanoseconds) {
    return (hostNanoseconds - state.hostStartNanoseconds) * QuantaPerNanosecond;
}

ClockMoment HostMoment() {
    VirtualTime time = HostTime();
    if (time < state.origin || time - state.origin > ClockOriginSpan) {
        StartOriginAt(time);
    }
    return static_cast<ClockMoment>(time - state.origin);
}

int64_t HostNanosecondsAt(VirtualTime time) {
    // Rounded up: at that nanosecond the host clock has reached the time.
    return state.hostStartNanoseconds +
           static_cast<int64_t>((time + QuantaPerNanosecond - 1) / QuantaPerNanosecond);
}

void StartClockHold(VirtualTime hold) {
    if (state.kind != ClockKind::Paced) {
        return;
    }
    state.hold = hold;
    state.hostStartNanoseconds =
        HostNanoseconds() - static_cast<int64_t>((CurrentTime() + hold) / QuantaPerNanosecond);
    state.hostHorizon = std::max(state.hostHorizon, CurrentTime());
    UpdateHorizon();
}

void LengthenClockHold(VirtualTime hold) {
    state.hold = std::max(state.hold, hold);
}

void RunClockFree(bool free) {
    if (state.kind != ClockKind::Paced || state.runsFree == free) {
        return;
    }
    state.runsFree = free;
    if (!free) {
        state.hostHorizon = 0;  // the next access waits for the host to reach its moment
    }
    UpdateHorizon();
}

void WakeClockAt(int64_t hostNanoseconds) {
    int64_t now = HostNanoseconds();
    if (hostNanoseconds <= now) {
        return;  // virtual time may run already
    }
    if (state.wakeNanoseconds <= now || hostNanoseconds < state.wakeNanoseconds) {
        state.wakeNanoseconds = hostNanoseconds;
    }
}

void CatchUpWithHost(VirtualTime notAfter) {
    if (state.kind != ClockKind::Paced) {
        return;
    }
    AdvanceClockTo(std::min(HostLimit(), notAfter));
    state.hostHorizon = std::max(state.hostHorizon, CurrentTime());
    UpdateHorizon();
}

int64_t HostDeadlineOfTime(VirtualTime time) {
    return HostNanosecondsAt(time + state.hold);
}

void AdvanceClockTo(VirtualTime time) {
    if (time > CurrentTime()) {
        SetNowTime(time);
    }
}

VirtualTime MachineTime() {
    return CurrentTime();
}

void AdvanceMachineTime(VirtualTime duration) {
    if (state.kind != ClockKind::Host) {
        SetNowTime(CurrentTime() + duration);
    }
}

void SetMachineClock(VirtualTime time) {
    state.hostStartNanoseconds =
        HostNanoseconds() - static_cast<int64_t>((time + state.hold) / QuantaPerNanosecond);
    if (state.kind == ClockKind::Paced) {
        state.hostHorizon = time;  // fast never waits for the host
    }
    StartOriginAt(time);
}

uint64_t PortAccessCount() {
    return state.portAccesses;
}

#include "platform/machine/virtual_clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/kernel_ir/lirc_device.h"
#include "platform/machine/signals.h"

namespace virtual_clock_internal {
VirtualClock state;
std::atomic<ClockMoment> horizon = 0;
}  // namespace virtual_clock_internal

using virtual_clock_internal::horizon;
using virtual_clock_internal::state;

namespace {

// The parts that keep moments: the timer, the scene and the keyboard.
constexpr int MaxOriginFollowers = 4;
void (*originFollowers[MaxOriginFollowers])() = {};
int originFollowerCount = 0;

void TellOriginFollowers() {
    for (int i = 0; i < originFollowerCount; ++i) {
        originFollowers[i]();
    }
}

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
            horizon.store(std::min(MomentOfTime(state.hostHorizon), ClockOriginSpan),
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
    TellOriginFollowers();
}

void SetNowTime(VirtualTime time) {
    if (time < state.origin || time - state.origin > ClockOriginSpan) {
        StartOriginAt(time);
    } else {
        state.now = static_cast<ClockMoment>(time - state.origin);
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
    TellOriginFollowers();  // the origin is 0 again, wherever it was in the run before
}

void FollowClockOrigin(void (*recomputeMoments)()) {
    for (int i = 0; i < originFollowerCount; ++i) {
        if (originFollowers[i] == recomputeMoments) {
            return;
        }
    }
    if (originFollowerCount == MaxOriginFollowers) {
        std::abort();  // a part added without room for it here
    }
    originFollowers[originFollowerCount++] = recomputeMoments;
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
    if (state.kind == ClockKind::Paced && CurrentTime() > state.hostHorizon) {
        VirtualTime atTime = TimeOfMoment(at);
        PaceToHost();
        at = MomentOfTime(atTime);  // the same moment, wherever the origin went meanwhile
    }
    UpdateHorizon();
    return at;
}

int64_t HostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

VirtualTime HostElapsed() {
    return (HostNanoseconds() - state.hostStartNanoseconds) * QuantaPerNanosecond;
}

ClockMoment HostMoment() {
    VirtualTime time = HostElapsed();
    if (time < state.origin || time - state.origin > ClockOriginSpan) {
        StartOriginAt(time);
    }
    return static_cast<ClockMoment>(time - state.origin);
}

// Virtual time may not run ahead of the host: wait until the host clock has caught up, sleeping
// while it is far ahead, and acting on a signal that comes meanwhile.
void PaceToHost() {
    if (LircDevicesOpen()) {
        LircPaceToHost();  // the host clock less the lag, the devices drained meanwhile
        return;
    }
    constexpr VirtualTime SpinLimit = 2000 * QuantaPerMicrosecond;
    state.hostHorizon = HostElapsed();
    while (CurrentTime() > state.hostHorizon) {
        VirtualTime ahead = CurrentTime() - state.hostHorizon;
        if (ahead > SpinLimit) {
            int64_t nanoseconds = static_cast<int64_t>(ahead / QuantaPerNanosecond);
            timespec pause{static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
            WaitForDescriptor(-1, 0, &pause);
        } else if (SignalPending()) {
            ActOnSignal();
        }
        state.hostHorizon = HostElapsed();
    }
    UpdateHorizon();
}

void AdvanceClockTo(VirtualTime time) {
    if (time > CurrentTime()) {
        SetNowTime(time);
    }
}

void SetPacingHorizon(VirtualTime horizon) {
    if (state.kind == ClockKind::Paced) {
        state.hostHorizon = horizon;
        UpdateHorizon();
    }
}

void CatchUpWithHost() {
    AdvanceClockTo(HostElapsed());
    state.hostHorizon = std::max(state.hostHorizon, CurrentTime());
    UpdateHorizon();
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
        HostNanoseconds() - static_cast<int64_t>(time / QuantaPerNanosecond);
    if (state.kind == ClockKind::Paced) {
        state.hostHorizon = time;  // fast never waits for the host
    }
    StartOriginAt(time);
}

uint64_t PortAccessCount() {
    return state.portAccesses;
}

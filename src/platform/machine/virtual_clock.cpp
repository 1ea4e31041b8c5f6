#include "platform/machine/virtual_clock.h"

#include <ctime>
#include <limits>

#include "platform/kernel_ir/lirc_device.h"

namespace virtual_clock_internal {
VirtualClock state;
}  // namespace virtual_clock_internal

using virtual_clock_internal::state;

void ResetVirtualClock(ClockKind kind, VirtualTime accessCost) {
    state = virtual_clock_internal::VirtualClock{};
    state.kind = kind;
    state.accessCost = accessCost;
    state.hostStartNanoseconds = HostNanoseconds();
    if (kind == ClockKind::Fast) {
        state.hostHorizon = std::numeric_limits<VirtualTime>::max();
    } else if (kind == ClockKind::Host) {
        state.hostHorizon = std::numeric_limits<VirtualTime>::min();
    }
}

int64_t HostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

VirtualTime HostElapsed() {
    return (HostNanoseconds() - state.hostStartNanoseconds) * QuantaPerNanosecond;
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
    while (state.now > state.hostHorizon) {
        VirtualTime ahead = state.now - state.hostHorizon;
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
}

VirtualTime MachineTime() {
    return CurrentTime();
}

void AdvanceMachineTime(VirtualTime duration) {
    if (state.kind != ClockKind::Host) {
        state.now += duration;
    }
}

void SetMachineClock(VirtualTime time) {
    state.hostStartNanoseconds =
        HostNanoseconds() - static_cast<int64_t>(time / QuantaPerNanosecond);
    if (state.kind != ClockKind::Host) {
        state.now = time;
    }
    if (state.kind == ClockKind::Paced) {
        state.hostHorizon = time;  // fast never waits for the host, and keeps the end of time
    }
}

uint64_t PortAccessCount() {
    return state.portAccesses;
}

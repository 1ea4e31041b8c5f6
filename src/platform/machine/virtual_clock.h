#pragma once

// The platform's own state: one record, so that a run can be reset as a whole.

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"

struct Machine {
    bool started = false;
    PlatformOptions options;
    int argumentCount = 0;
    char** arguments = nullptr;

    VirtualTime now = 0;
    VirtualTime hostHorizon = 0;  // paced: virtual time the host clock had reached when last read
    int64_t hostStartNanoseconds = 0;
    uint64_t portAccesses = 0;
    bool interruptsEnabled = true;
    int interruptDisables = 0;
    int interruptEnables = 0;
};

extern Machine machine;
extern volatile sig_atomic_t pendingSignal;

int64_t HostNanoseconds();
VirtualTime HostElapsed();
[[noreturn]] void EndForSignal();
void PaceToHost();

// The clock the run keeps.
inline ClockKind ClockInUse() { return machine.options.clock; }

// Virtual time moved on to a moment, unless it is there already.
inline void AdvanceClockTo(VirtualTime time) { machine.now = std::max(machine.now, time); }

// Paced: virtual time moved on to the host's, after a wait in real time.
inline void CatchUpWithHost() {
    machine.now = std::max(machine.now, HostElapsed());
    machine.hostHorizon = std::max(machine.hostHorizon, machine.now);
}

// The time of the current moment, without charging anything for it.
inline VirtualTime CurrentTime() {
    return machine.options.clock == ClockKind::Host ? HostElapsed() : machine.now;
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
    if (pendingSignal != 0) {
        EndForSignal();
    }
    if (machine.options.clock == ClockKind::Host) {
        return HostTimeUnread;
    }
    VirtualTime at = machine.now;
    machine.now += machine.options.accessCost;
    if (machine.options.clock == ClockKind::Paced && machine.now > machine.hostHorizon) {
        PaceToHost();
    }
    return at;
}

// One bus access, counted.
inline VirtualTime ChargeAccess() {
    ++machine.portAccesses;
    return ChargeAccessTime();
}

// Port routing: forgets what was learnt of the devices and releases them.
void ResetPortRouting();

// The interval timer.
void ResetIntervalTimer();
uint8_t IntervalTimerRead(int port, VirtualTime time);
void IntervalTimerWrite(int port, uint8_t value, VirtualTime time);


#pragma once

// The two system calls under every wait and every reading of the host clock, in one table so
// that a test can stand in for the kernel: the host clock then moves only as the test says, and
// a wait ends exactly where the test's descriptors or deadline end it.

#include <poll.h>
#include <signal.h>
#include <cstdint>
#include <ctime>

struct WaitSystemCalls {
    // CLOCK_MONOTONIC in nanoseconds.
    int64_t (*monotonicNanoseconds)();
    // ppoll(2): the descriptors, the timeout (nullptr: none), the signal mask during the wait.
    int (*poll)(pollfd* descriptors, nfds_t count, const timespec* timeout, const sigset_t* mask);
};

extern const WaitSystemCalls kernelWaitSystem;
// What the ground calls: the kernel, unless a test put its stand-in here.
extern WaitSystemCalls waitSystem;

inline int64_t HostNanoseconds() {
    return waitSystem.monotonicNanoseconds();
}

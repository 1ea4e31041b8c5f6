#pragma once

// The ground's two system calls (ground/wait_system.h) stood in for, for the ground's own tests:
// a host clock that moves only as the test says, and a ppoll that ends as the test's descriptors
// and deadline say, recording what it was asked. A fake, because the real kernel cannot show the
// exact descriptors and timeout of each wait, nor end a wait on the nanosecond.

#include <poll.h>
#include <signal.h>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/ground/virtual_time.h"
#include "platform/ground/wait_system.h"

struct FakePoll {
    std::vector<pollfd> descriptors;
    int64_t timeoutNanoseconds;  // -1: none
    bool signalsLetIn;           // the caught signals unblocked while it slept
    int ready;                   // what it returned
    int64_t endedAt;             // host nanoseconds
    VirtualTime virtualAtEnd;    // the program's virtual time then
};

struct GroundKernel {
    int64_t now = 1000000000;  // host nanoseconds
    int64_t tickPerRead = 0;   // a clock that also moves by this at every reading
    // When each descriptor becomes ready, and for what; a descriptor not here never is.
    std::map<int, std::pair<int64_t, short>> readyAt;
    // A signal that comes at this host moment, while a wait sleeps (0: none).
    int64_t signalAt = 0;
    int signalNumber = 0;
    std::vector<FakePoll> polls;
};

extern GroundKernel groundKernel;
extern const WaitSystemCalls GroundWaitSystem;

// Installs the stand-in, with a fresh kernel, for the length of a test.
class StandInGroundKernel {
  public:
    StandInGroundKernel() {
        groundKernel = GroundKernel{};
        waitSystem = GroundWaitSystem;
    }
    ~StandInGroundKernel() { waitSystem = kernelWaitSystem; }
    StandInGroundKernel(const StandInGroundKernel&) = delete;
    StandInGroundKernel& operator=(const StandInGroundKernel&) = delete;
};

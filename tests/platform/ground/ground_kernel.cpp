/*
 * Answers the clock readings and polls of a wait from the global groundKernel, so no real time
 * passes. Poll compares the timeout, the first ready descriptor and the planned signal, moves the
 * clock to where the wait ends, and leaves a record of the request and its outcome in polls. A
 * test sets readyAt, signalAt and tickPerRead before it waits, and reads polls afterwards.
 */
#include "ground_kernel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>

#include <gtest/gtest.h>

#include "platform/ground/virtual_clock.h"

GroundKernel groundKernel;

namespace {

constexpr int64_t Never = std::numeric_limits<int64_t>::max();

// The tick is added before the value is returned: with now at 1000 and a tick of 5, the first
// reading is 1005.
int64_t Monotonic() {
    groundKernel.now += groundKernel.tickPerRead;
    return groundKernel.now;
}

// Completes the record that Poll pushed on entry, so it must run after that push and after the
// clock has moved.
int Ended(int ready) {
    groundKernel.polls.back().ready = ready;
    groundKernel.polls.back().endedAt = groundKernel.now;
    groundKernel.polls.back().virtualAtEnd = MachineTime();
    return ready;
}

// Ends at the first of: a descriptor ready for what it is asked, the signal, the timeout.
int Poll(pollfd* descriptors, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    GroundKernel& kernel = groundKernel;
    int64_t limit = timeout == nullptr ? -1 : timeout->tv_sec * 1000000000LL + timeout->tv_nsec;
    // The descriptors are copied here, before revents is written. Of the mask, only SIGTERM's
    // absence is noted.
    kernel.polls.push_back({std::vector<pollfd>(descriptors, descriptors + count), limit,
                            mask != nullptr && sigismember(mask, SIGTERM) == 0, 0, 0, 0});
    int64_t until = limit < 0 ? Never : kernel.now + limit;
    int64_t firstReady = Never;
    for (nfds_t index = 0; index < count; ++index) {
        auto ready = kernel.readyAt.find(descriptors[index].fd);
        if (ready != kernel.readyAt.end() && (ready->second.second & descriptors[index].events)) {
            // A moment already past counts as now, so the clock never steps back.
            firstReady = std::min(firstReady, std::max(kernel.now, ready->second.first));
        }
    }
    // The signal wins a tie: with the deadline at 1500, a signal at 1500 interrupts the wait,
    // while one at 1501 stays planned for a later one.
    bool signalFirst = kernel.signalAt != 0 && kernel.signalAt <= std::min(until, firstReady);
    if (signalFirst) {
        kernel.now = std::max(kernel.now, kernel.signalAt);
        kernel.signalAt = 0;
        raise(kernel.signalNumber);  // blocked until the wait lets it in, as around ppoll
        errno = EINTR;
        return Ended(-1);
    }
    if (firstReady <= until) {
        kernel.now = firstReady;
        int ready = 0;
        // Counts each descriptor ready by the new time, not just the one that ended the wait.
        for (nfds_t index = 0; index < count; ++index) {
            descriptors[index].revents = 0;
            auto at = kernel.readyAt.find(descriptors[index].fd);
            if (at != kernel.readyAt.end() && at->second.first <= kernel.now) {
                descriptors[index].revents =
                    static_cast<short>(at->second.second & descriptors[index].events);
                ready += descriptors[index].revents != 0 ? 1 : 0;
            }
        }
        return Ended(ready);
    }
    if (until == Never) {
        ADD_FAILURE() << "a wait for ever, with nothing to end it";
        errno = EINTR;
        return Ended(-1);
    }
    kernel.now = until;
    return Ended(0);
}

}  // namespace

const WaitSystemCalls GroundWaitSystem = {Monotonic, Poll};

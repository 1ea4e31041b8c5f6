/*
 * Supplies the kernel's monotonic clock and ppoll as the default system calls; waitSystem starts
 * as a copy.
 */
#include "platform/ground/wait_system.h"

namespace {

int64_t KernelMonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

const WaitSystemCalls kernelWaitSystem = {
    KernelMonotonicNanoseconds,
    ::ppoll,
};

WaitSystemCalls waitSystem = kernelWaitSystem;

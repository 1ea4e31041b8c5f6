#include "platform/kernel_ir/lirc_system.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <ctime>

#include "platform/machine/signals.h"

namespace {

int KernelOpen(const char* path, int flags) {
    return ::open(path, flags);
}

int KernelIoctl(int fd, unsigned long request, uint32_t* argument) {
    return ::ioctl(fd, request, argument);
}

int KernelStat(const char* path, struct stat* status) {
    return ::stat(path, status);
}

int64_t KernelMonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A signal that comes meanwhile is acted on, as in every other wait of the program.
void KernelWaitReadable(int fd, int64_t nanoseconds) {
    timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                     static_cast<long>(nanoseconds % 1000000000)};
    WaitForDescriptor(fd, POLLIN, &timeout);
}

}  // namespace

const LircSystemCalls kernelLircSystem = {
    KernelOpen,
    ::close,
    KernelIoctl,
    ::read,
    ::write,
    KernelStat,
    ::readlink,
    KernelMonotonicNanoseconds,
    KernelWaitReadable,
};

LircSystemCalls lircSystem = kernelLircSystem;

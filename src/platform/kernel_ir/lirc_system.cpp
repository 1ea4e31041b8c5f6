/*
 * Backs the table of system calls with the kernel's own, copied into the replaceable lircSystem.
 */
#include "platform/kernel_ir/lirc_system.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// open and ioctl are variadic, so their addresses do not fit the table's pointer types.
int KernelOpen(const char* path, int flags) {
    return ::open(path, flags);
}

int KernelIoctl(int fd, unsigned long request, uint32_t* argument) {
    return ::ioctl(fd, request, argument);
}

int KernelStat(const char* path, struct stat* status) {
    return ::stat(path, status);
}

}  // namespace

const LircSystemCalls kernelLircSystem = {
    KernelOpen, ::close, KernelIoctl, ::read, ::write, KernelStat, ::readlink,
};

LircSystemCalls lircSystem = kernelLircSystem;

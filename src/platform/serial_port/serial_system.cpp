#include "platform/serial_port/serial_system.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int KernelOpen(const char* path, int flags) {
    return ::open(path, flags);
}

int KernelIoctl(int fd, unsigned long request, int* argument) {
    return ::ioctl(fd, request, argument);
}

ssize_t KernelReadText(const char* path, char* text, size_t capacity) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ssize_t length = ::read(fd, text, capacity);
    ::close(fd);
    return length;
}

int KernelCurrentCpu() {
    return ::sched_getcpu();
}

int KernelGetAffinity(cpu_set_t* cpus) {
    return ::sched_getaffinity(0, sizeof *cpus, cpus);
}

int KernelSetAffinity(const cpu_set_t* cpus) {
    return ::sched_setaffinity(0, sizeof *cpus, cpus);
}

int KernelSetScheduler(int policy, int priority) {
    sched_param parameters{};
    parameters.sched_priority = priority;
    return ::sched_setscheduler(0, policy, &parameters);
}

}  // namespace

const SerialSystemCalls kernelSerialSystem = {
    KernelOpen,       ::close,           KernelIoctl,       ::tcgetattr,        ::tcsetattr,
    ::tcdrain,        ::write,           KernelReadText,    ::mlockall,         ::munlockall,
    KernelCurrentCpu, KernelGetAffinity, KernelSetAffinity, KernelSetScheduler,
};

SerialSystemCalls serialSystem = kernelSerialSystem;

/*
 * Fills the table of calls through which the serial devices and timed sections reach Linux.
 * Functions whose signature fits an entry go in directly; the others pass through small wrappers
 * that fix arguments or join several calls. Callers go through the writable copy, so replacing its
 * entries leaves the kernel's own table intact.
 */
#include "platform/serial_port/serial_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int KernelOpen(const char* path, int flags) {
    return ::open(path, flags);
}

// ioctl is variadic, so its address does not fit the table; requests without an argument, such as
// TIOCEXCL, pass null.
int KernelIoctl(int fd, unsigned long request, int* argument) {
    return ::ioctl(fd, request, argument);
}

// Reads once and adds no terminating zero: a caller that needs one keeps a byte of its buffer
// free.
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

// Process id 0 means the calling thread, here and in the two setters below.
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

bool IsProcessId(const char* name) {
    for (const char* character = name; *character != '\0'; ++character) {
        if (*character < '0' || *character > '9') {
            return false;
        }
    }
    return *name != '\0';
}

// Walks /proc/<pid>/fd: the kernel shows each open file as a link to its path there, for the
// processes of the same user (all of them to root).
pid_t KernelProcessHolding(const char* path) {
    char device[PATH_MAX];
    // The links under /proc show resolved paths, so a symbolic link to the device would match none
    // of them.
    if (::realpath(path, device) == nullptr) {
        return -1;
    }
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return -1;
    }
    pid_t holder = -1;
    pid_t self = ::getpid();
    while (holder < 0) {
        dirent* process = ::readdir(processes);
        if (process == nullptr) {
            break;
        }
        // This process is skipped because it may have the device open itself while it asks.
        if (!IsProcessId(process->d_name) || std::atoi(process->d_name) == self) {
            continue;
        }
        std::string folder = std::string("/proc/") + process->d_name + "/fd";
        DIR* files = ::opendir(folder.c_str());
        // The process has ended or belongs to another user; the search goes on.
        if (files == nullptr) {
            continue;
        }
        while (dirent* file = ::readdir(files)) {
            std::string link = folder + "/" + file->d_name;
            char target[PATH_MAX];
            ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 && static_cast<size_t>(length) == std::strlen(device) &&
                std::memcmp(target, device, static_cast<size_t>(length)) == 0) {
                holder = std::atoi(process->d_name);
                break;
            }
        }
        ::closedir(files);
    }
    ::closedir(processes);
    return holder;
}

}  // namespace

// Entries are matched by position: swapping two of the same type, such as munlockall and
// KernelCurrentCpu, would still compile.
const SerialSystemCalls kernelSerialSystem = {
    KernelOpen,
    ::close,
    KernelIoctl,
    ::tcgetattr,
    ::tcsetattr,
    ::tcdrain,
    ::write,
    KernelReadText,
    ::mlockall,
    ::munlockall,
    KernelCurrentCpu,
    KernelGetAffinity,
    KernelSetAffinity,
    KernelSetScheduler,
    KernelProcessHolding,
};

SerialSystemCalls serialSystem = kernelSerialSystem;

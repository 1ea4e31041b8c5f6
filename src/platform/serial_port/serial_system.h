#pragma once

// The system calls behind the real serial ports and the timed sections, gathered in one table so
// that a test can stand in for the kernel. Each entry behaves like the call it is named after:
// -1 with errno set when it fails.

#include <sched.h>
#include <sys/types.h>
#include <termios.h>
#include <cstddef>

struct SerialSystemCalls {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, int* argument);
    int (*tcgetattr)(int fd, termios* settings);
    int (*tcsetattr)(int fd, int when, const termios* settings);
    int (*tcdrain)(int fd);
    ssize_t (*write)(int fd, const void* data, size_t size);
    // A small text file such as a sysfs attribute: the characters read, or -1.
    ssize_t (*readText)(const char* path, char* text, size_t capacity);
    int (*mlockall)(int flags);
    int (*munlockall)();
    int (*currentCpu)();
    int (*getAffinity)(cpu_set_t* cpus);
    int (*setAffinity)(const cpu_set_t* cpus);
    int (*setScheduler)(int policy, int priority);
    // Another process that has the device open, where this process may see it; -1 when none is
    // found.
    pid_t (*processHolding)(const char* path);
};

extern const SerialSystemCalls kernelSerialSystem;
// What the serial devices call: the kernel, unless a test put its stand-in here.
extern SerialSystemCalls serialSystem;

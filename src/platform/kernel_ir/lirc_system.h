#pragma once

// The system calls behind kernel IR devices, gathered in one table so that a test can stand in
// for the kernel, and the few facts of the kernel's LIRC interface that the platform uses. Each
// entry behaves like the call it is named after: -1 with errno set when it fails. The host clock
// and the waits on the devices' descriptors are the ground's (ground/wait_system.h).

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

struct LircSystemCalls {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    // The LIRC ioctls all pass one 32-bit value; some return a count instead of 0.
    int (*ioctl)(int fd, unsigned long request, uint32_t* argument);
    ssize_t (*read)(int fd, void* data, size_t size);  // never blocks: O_NONBLOCK
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*stat)(const char* path, struct stat* status);
    // The target of a symbolic link such as a sysfs class link: its length, or -1.
    ssize_t (*readLink)(const char* path, char* target, size_t capacity);
};

extern const LircSystemCalls kernelLircSystem;
// What the kernel IR devices call: the kernel, unless a test put its stand-in here.
extern LircSystemCalls lircSystem;

// The LIRC interface, as the kernel's documentation of it describes it.
inline constexpr unsigned long LircIoctlRead(unsigned number) {
    return _IOR('i', number, uint32_t);
}
inline constexpr unsigned long LircIoctlWrite(unsigned number) {
    return _IOW('i', number, uint32_t);
}
inline constexpr unsigned long LircGetFeatures = LircIoctlRead(0x00);
inline constexpr unsigned long LircSetSendMode = LircIoctlWrite(0x11);
inline constexpr unsigned long LircSetReceiveMode = LircIoctlWrite(0x12);
inline constexpr unsigned long LircSetSendCarrier = LircIoctlWrite(0x13);
inline constexpr unsigned long LircSetTransmitterMask = LircIoctlWrite(0x17);
inline constexpr unsigned long LircSetReceiveTimeout = LircIoctlWrite(0x18);
inline constexpr unsigned long LircSetReceiveTimeoutReports = LircIoctlWrite(0x19);
inline constexpr unsigned long LircGetReceiveTimeout = LircIoctlRead(0x24);

inline constexpr uint32_t LircModePulse = 0x02;
inline constexpr uint32_t LircModeMode2 = 0x04;
inline constexpr uint32_t LircModeScancode = 0x08;

// Features: a send mode in the low half, a receive mode shifted into the high half.
inline constexpr uint32_t LircCanSendPulse = LircModePulse;
inline constexpr uint32_t LircCanReceiveMode2 = LircModeMode2 << 16;
inline constexpr uint32_t LircCanSetSendCarrier = 0x00000100;
inline constexpr uint32_t LircCanSetTransmitterMask = 0x00000400;
inline constexpr uint32_t LircCanSetReceiveTimeout = 0x10000000;

// A MODE2 sample: its kind in the top byte, microseconds (or hertz) in the low 24 bits.
inline constexpr uint32_t LircSampleKindMask = 0xFF000000;
inline constexpr uint32_t LircSampleValueMask = 0x00FFFFFF;
inline constexpr uint32_t LircSampleSpace = 0x00000000;
inline constexpr uint32_t LircSamplePulse = 0x01000000;
inline constexpr uint32_t LircSampleFrequency = 0x02000000;
inline constexpr uint32_t LircSampleTimeout = 0x03000000;
inline constexpr uint32_t LircSampleOverflow = 0x04000000;

// What one write in LIRC_MODE_PULSE may hold: the kernel refuses more values or more time.
inline constexpr size_t LircMostValuesPerWrite = 1024;
inline constexpr int64_t LircMostMicrosecondsPerWrite = 500000;

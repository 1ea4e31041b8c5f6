#pragma once

// The kernel's decoded Sony frames as LIRC_MODE_SCANCODE hands them over and takes them to send,
// for the helpers that work beside the program on rc-loopback: lirc_probe and the receive
// latency benchmark.

#include <unistd.h>
#include <cstdint>
#include <cstring>

#include "platform/kernel_ir/lirc_system.h"

// A decoded frame, or one to send by the kernel's own encoder.
struct ScancodeRecord {
    uint64_t timestampNanoseconds;  // CLOCK_MONOTONIC, when the frame was decoded
    uint16_t flags;
    uint16_t protocol;
    uint32_t keycode;
    uint64_t scancode;
};
static_assert(sizeof(ScancodeRecord) == 24);
// LIRC_SCANCODE_FLAG_REPEAT: the kernel took the frame for the key still held, not a new press.
inline constexpr uint16_t ScancodeRepeatFlag = 2;

struct SonyProtocol {
    const char* name;
    uint16_t number;  // the kernel's rc_proto
    int bits;
    int deviceBits;
    int extensionBits;
};
inline constexpr SonyProtocol SonyProtocols[] = {
    {"SONY12", 6, 12, 5, 0},
    {"SONY15", 7, 15, 8, 0},
    {"SONY20", 8, 20, 5, 8},
};

inline const SonyProtocol* ProtocolNamed(const char* name) {
    for (const SonyProtocol& protocol : SonyProtocols) {
        if (std::strcmp(name, protocol.name) == 0) {
            return &protocol;
        }
    }
    return nullptr;
}

inline const char* ProtocolName(uint16_t number) {
    for (const SonyProtocol& protocol : SonyProtocols) {
        if (protocol.number == number) {
            return protocol.name;
        }
    }
    return "OTHER";
}

// One frame by the kernel's encoder on a descriptor in LIRC_MODE_SCANCODE send mode; the kernel
// returns when the frame has been sent. False with errno set when it fails.
inline bool SendScancode(int fd, const SonyProtocol& protocol, uint64_t scancode) {
    ScancodeRecord record{};
    record.protocol = protocol.number;
    record.scancode = scancode;
    return write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
}

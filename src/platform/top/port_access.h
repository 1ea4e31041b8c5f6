#pragma once

// The port accesses of platform/io_ports.h. The ones a polling loop makes are decided here, in
// line: the timer's latch and data reads, and the modem status of a simulated port; every other
// access goes to the backend table of port_routing.cpp.

#include <cstdint>

#include "platform/ground/virtual_clock.h"
#include "platform/interval_timer/interval_timer.h"
#include "platform/sim_port/sim_uart.h"
#include "platform/top/com_kind.h"

namespace port_routing_internal {
// What stands behind each COM port in this run; written by port_routing.cpp only.
extern ComKind comKind[4];

inline constexpr uint16_t TimerDataChannel0 = 0x40;
inline constexpr uint16_t TimerCommand = 0x43;
inline constexpr uint8_t TimerLatchChannel0 = 0x00;
inline constexpr int ModemStatusOffset = 6;

// The COM port whose modem status register is at an address, or -1. The four bases 0x3F8,
// 0x2F8, 0x3E8 and 0x2E8 differ only in bits 8 and 4, which give COM1 to COM4 inverted.
inline int ModemStatusComIndex(uint16_t address) {
    if ((address & 0xFEEF) != 0x2E8 + ModemStatusOffset) [[unlikely]] {
        return -1;
    }
    return ((~address >> 8) & 1) | (((~address >> 4) & 1) << 1);
}

// Every other access, once charged; port_routing.cpp.
uint8_t ReadRoutedPort(uint16_t address, ClockMoment moment);
void WriteRoutedPort(uint16_t address, uint8_t value, ClockMoment moment);
}  // namespace port_routing_internal

// Always in line: with the address a constant, as in the logic's polling, all but one access's
// path falls away, which the compiler's estimate of the whole function does not foresee.
[[gnu::always_inline]] inline uint8_t ReadPort(uint16_t address) {
    using namespace port_routing_internal;
    ClockMoment moment = ChargeAccess();
    if (address == TimerDataChannel0) {
        return ReadIntervalTimerData(moment);
    }
    int index = ModemStatusComIndex(address);
    // The simulated port is the one that must be fast; a real one waits for its kernel anyway.
    if (index >= 0 && comKind[index] == ComKind::Simulated) [[likely]] {
        return ReadSimUartModemStatus(index, moment);
    }
    return ReadRoutedPort(address, moment);
}

[[gnu::always_inline]] inline void WritePort(uint16_t address, uint8_t value) {
    using namespace port_routing_internal;
    ClockMoment moment = ChargeAccess();
    if (address == TimerCommand && value == TimerLatchChannel0) {
        LatchIntervalTimer(moment);
        return;
    }
    WriteRoutedPort(address, value, moment);
}

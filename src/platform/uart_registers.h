#pragma once

#include <cstdint>

#include "platform/platform.h"

// The 8250 UART's registers, by their offset from the port's base address, and the bits the
// simulated and the real port both model.

inline constexpr int RegisterData = 0;               // THR, DLL while the divisor latch is on
inline constexpr int RegisterInterruptEnable = 1;    // IER, DLM while the divisor latch is on
inline constexpr int RegisterInterruptIdentity = 2;  // IIR to read, FCR to write
inline constexpr int RegisterLineControl = 3;
inline constexpr int RegisterModemControl = 4;
inline constexpr int RegisterLineStatus = 5;
inline constexpr int RegisterModemStatus = 6;
inline constexpr int RegisterScratch = 7;

inline constexpr uint8_t LineControlDivisorLatch = 0x80;
inline constexpr uint8_t LineControlBreak = 0x40;
inline constexpr uint8_t ModemControlDtr = 0x01;
inline constexpr uint8_t ModemControlRts = 0x02;
inline constexpr uint8_t LineStatusHoldingEmpty = 0x20;
inline constexpr uint8_t LineStatusTransmitterEmpty = 0x40;
inline constexpr uint8_t ModemStatusClearToSend = 0x10;
inline constexpr uint8_t NoInterruptPending = 0x01;

inline constexpr int64_t UartBaseBaud = 115200;  // 1.8432 MHz / 16

// Frame length in half bits: start bit, data bits, parity, and 1, 1.5 or 2 stop bits.
inline int UartFrameHalfBits(uint8_t lineControl) {
    int dataBits = 5 + (lineControl & 3);
    int parityBits = (lineControl >> 3) & 1;
    int stopHalfBits = (lineControl & 4) == 0 ? 2 : (dataBits == 5 ? 3 : 4);
    return 2 * (1 + dataBits + parityBits) + stopHalfBits;
}

inline VirtualTime UartHalfBitsDuration(uint32_t divisor, int halfBits) {
    __int128 quanta = static_cast<__int128>(divisor) * halfBits * QuantaPerSecond;
    return static_cast<VirtualTime>((quanta + UartBaseBaud) / (2 * UartBaseBaud));
}

inline VirtualTime UartFrameDuration(uint32_t divisor, uint8_t lineControl) {
    return UartHalfBitsDuration(divisor, UartFrameHalfBits(lineControl));
}

inline VirtualTime UartBitDuration(uint32_t divisor) {
    return UartHalfBitsDuration(divisor, 2);
}

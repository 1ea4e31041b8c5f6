#pragma once

#include <cstdint>

#include "platform/ground/virtual_time.h"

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

inline constexpr uint8_t ModemControlBits = 0x1F;  // DTR, RTS, OUT1, OUT2 and loop
inline constexpr uint8_t FloatingBus = 0xFF;       // what a register that is not there reads

inline constexpr int64_t UartBaseBaud = 115200;  // 1.8432 MHz / 16

// The registers that every port of the platform keeps alike: what the program wrote, read back
// as written. The line and modem status and the side effects of a write are the backend's own.
struct UartRegisterFile {
    uint8_t divisorLow;
    uint8_t divisorHigh;
    uint8_t interruptEnable;
    uint8_t lineControl;
    uint8_t modemControl;
    uint8_t scratch;
};

// As a BIOS leaves a COM port: 9,600 baud, 8 data bits, no parity, 1 stop bit.
inline constexpr UartRegisterFile BiosUartRegisters = {0x0C, 0x00, 0, 0x03, 0, 0};

inline uint32_t UartDivisor(const UartRegisterFile& registers) {
    uint32_t divisor = static_cast<uint32_t>(registers.divisorHigh) << 8 | registers.divisorLow;
    return divisor == 0 ? 65536 : divisor;
}

// Reads a register that the file answers alone into value. False for the line and the modem
// status registers, which the backend answers. Nothing is ever received, so the data register
// reads 0.
inline bool ReadUartRegister(const UartRegisterFile& registers, int offset, uint8_t& value) {
    bool divisorLatch = (registers.lineControl & LineControlDivisorLatch) != 0;
    switch (offset) {
        case RegisterData:
            value = divisorLatch ? registers.divisorLow : 0;
            return true;
        case RegisterInterruptEnable:
            value = divisorLatch ? registers.divisorHigh : registers.interruptEnable;
            return true;
        case RegisterInterruptIdentity:
            value = NoInterruptPending;
            return true;
        case RegisterLineControl:
            value = registers.lineControl;
            return true;
        case RegisterModemControl:
            value = registers.modemControl;
            return true;
        case RegisterLineStatus:
        case RegisterModemStatus:
            return false;
        case RegisterScratch:
            value = registers.scratch;
            return true;
        default:
            value = FloatingBus;
            return true;
    }
}

// Writes a register that the file keeps alone. False for what the backend must do itself: the
// data register outside the divisor latch (a byte to send), and the line control and the modem
// control registers, which it stores with their side effects. The interrupt enable register is
// kept for reading back only, and the FIFO control register is ignored: no port has a FIFO or an
// interrupt of its own to control.
inline bool WriteUartRegister(UartRegisterFile& registers, int offset, uint8_t value) {
    bool divisorLatch = (registers.lineControl & LineControlDivisorLatch) != 0;
    switch (offset) {
        case RegisterData:
            if (!divisorLatch) {
                return false;
            }
            registers.divisorLow = value;
            return true;
        case RegisterInterruptEnable:
            if (divisorLatch) {
                registers.divisorHigh = value;
            } else {
                registers.interruptEnable = value & 0x0F;
            }
            return true;
        case RegisterLineControl:
        case RegisterModemControl:
            return false;
        case RegisterScratch:
            registers.scratch = value;
            return true;
        default:
            return true;
    }
}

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

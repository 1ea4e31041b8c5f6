#pragma once

#include <cstdint>

// The machine as the logic sees it: byte-wide I/O ports, the BIOS data area and the interrupt
// flag. Ports 0x40 to 0x43 reach the interval timer, each COM port's eight addresses what stands
// behind that port. The two port functions are inline (platform/top/port_access.h): a
// polling loop makes four accesses a sample.
inline uint8_t ReadPort(uint16_t address);
inline void WritePort(uint16_t address, uint8_t value);

// A 16-bit word of the BIOS data area at segment 0x40, by its offset (COM1 to COM4 at 0 to 6).
uint16_t ReadBiosWord(uint16_t offset);

void DisableInterrupts();
void EnableInterrupts();

#include "platform/top/port_access.h"

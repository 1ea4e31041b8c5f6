#pragma once

#include <cstdint>

// The I/O addresses of COM1's UART registers, for tests that drive the simulated port directly.
namespace com1 {

inline constexpr uint16_t Base = 0x3F8;
inline constexpr uint16_t Data = Base + 0;
inline constexpr uint16_t InterruptEnable = Base + 1;
inline constexpr uint16_t LineControl = Base + 3;
inline constexpr uint16_t ModemControl = Base + 4;
inline constexpr uint16_t LineStatus = Base + 5;
inline constexpr uint16_t ModemStatus = Base + 6;

}  // namespace com1

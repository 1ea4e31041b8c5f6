#pragma once

// Real serial ports through the Linux tty driver, behind the same register model as the
// simulated port: modem lines through TIOCMGET/TIOCMBIS/TIOCMBIC, line settings through termios,
// the break through TIOCSBRK/TIOCCBRK, and a holding register kept on the tick clock.

#include <cstdint>
#include <string>

// Opens the device behind a COM port (comIndex 0 = COM1). False when it is no usable port, with
// the reason for the user.
bool OpenSerialDevice(int comIndex, const std::string& path, std::string& reason);
uint8_t SerialDeviceRead(int comIndex, int offset);
void SerialDeviceWrite(int comIndex, int offset, uint8_t value);

// Drops DTR and RTS, ends a break, puts the line settings back as found and closes every device;
// a timed section still running ends too.
void ReleaseSerialDevices();

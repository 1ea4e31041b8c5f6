#pragma once

// Channel 0 of the 8254 interval timer at ports 0x40 to 0x43, by port (0 to 3).

#include <cstdint>

#include "platform/platform.h"

// As the BIOS leaves it: mode 3, low then high byte, a full count.
void ResetIntervalTimer();
uint8_t IntervalTimerRead(int port, VirtualTime time);
void IntervalTimerWrite(int port, uint8_t value, VirtualTime time);

#pragma once

// What stands behind each COM port, for the ports and the BIOS words of platform/io_ports.h;
// the interrupt flag with them.

#include "platform/platform.h"

// Routes each COM port as the options say, nothing of the devices learnt yet, interrupts
// enabled and none counted.
void StartPortRouting(const PlatformOptions& options);

// Forgets what was learnt of the devices and releases them.
void ResetPortRouting();

#pragma once

// What stands behind each COM port, for the ports and the BIOS words of platform/io_ports.h;
// the interrupt flag with them. The one place that decides it: a table of port backends,
// indexed by ComKind (port_routing.cpp).

#include "platform/platform.h"

// Routes each COM port as the options say, nothing of the devices learnt yet, interrupts
// enabled and none counted; the devices opened in the run are released at its orderly end.
void StartPortRouting(const PlatformOptions& options);

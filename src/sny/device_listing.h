#pragma once

#include <string>

// The kernel IR devices (/dev/lirc*) as sysfs and the LIRC interface show them, for a user who
// looks for the RODAZIRO_COMn to name: each device's rc device, driver and name, whether it can
// receive and send raw light, and the kernel's decoders. "" when the kernel has none.
std::string KernelIrDeviceListing();

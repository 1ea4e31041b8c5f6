#pragma once

// What can stand behind a COM port: nothing, the simulated IR port, a real serial port, a kernel
// IR device. The port routing's table of backends has a row for each (top/port_routing.cpp).
enum class ComKind { None, Simulated, Serial, Lirc };

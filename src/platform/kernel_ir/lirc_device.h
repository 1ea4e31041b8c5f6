#pragma once

// Kernel IR devices (/dev/lirc*) behind the same register model as the simulated port: CTS
// follows the light the device receives, in LIRC_MODE_MODE2, on a timeline held a lag behind the
// host clock; the light that RTS or the carrier frames on TxD make goes to the device in
// LIRC_MODE_PULSE at the end of each transmission. Its state is its own; the routing in
// machine/io_ports.cpp, the pacing in machine/virtual_clock.cpp and the keyboard wait in
// terminal/keyboard_console.cpp call in here.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// A kernel IR device by its character device's class in sysfs; no ioctl is sent to it.
bool IsLircDevice(const std::string& path);
// Whether a COM setting that names this path belongs to the kernel IR devices: one that is, or
// one that is named like one, so that a missing /dev/lirc0 is reported as such.
bool NamesLircDevice(const std::string& path);
// What is wrong with RODAZIRO_LIRC_LAG_MS or RODAZIRO_LIRC_EMITTERS, or empty.
std::string LircSettingsProblem();

// Opens the device behind a COM port (comIndex 0 = COM1). False when it can neither receive nor
// send, with the reason for the user.
bool OpenLircDevice(int comIndex, const std::string& path, std::string& reason);
uint8_t LircDeviceRead(int comIndex, int offset, VirtualTime time);
void LircDeviceWrite(int comIndex, int offset, uint8_t value, VirtualTime time);

// A timed section; the end of one in which the transmitter lit is the end of a transmission.
void LircDevicesEnterTimedSection();
void LircDevicesLeaveTimedSection();

bool LircDevicesOpen();
// Virtual time may not pass the host clock less the lag: drains the devices and waits.
void LircPaceToHost();
// A wait for the keyboard: how long it may block at most, so that the devices are drained; and
// after it, virtual time brought up to the host clock less the lag.
int LircBoundedWait(int timeoutMilliseconds);
void LircCatchUpAfterWait();

// Restores what the program changed on the devices and closes them.
void ReleaseLircDevices();

// Inspection, for tests: the lag, and how many light edges the timeline of a port holds.
VirtualTime LircLag();
size_t LircTimelineLength(int comIndex);

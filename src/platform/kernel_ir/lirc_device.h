#pragma once

// Kernel IR devices (/dev/lirc*) behind the same register model as the simulated port: CTS
// follows the light the device receives, in LIRC_MODE_MODE2, on a timeline held a lag behind the
// host clock; the light that RTS or the carrier frames on TxD make goes to the device in
// LIRC_MODE_PULSE at the end of each transmission. Its state is its own (lirc_state.h), kept by
// its three pieces: the opening and settings (lirc_open.cpp), the receiving timeline
// (lirc_receive.cpp) and sending (lirc_send.cpp). It holds the clock behind the host by the lag,
// and its receiving descriptors are sources of the one wait, drained whenever they are ready.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ground/virtual_time.h"

// How far virtual time stays behind the host clock, so that the light a device receives has
// reached the program when it looks at that moment. A message is placed where its first sample
// arrives and the device is waited for inside it, so the lag only has to cover what lies between
// a sample's arrival and its draining, which the one wait does at once: rc-loopback decodes every
// frame at 1 ms. 5 ms leaves an emulated machine's scheduling room and lets the echo, learning
// and a service answer a remote within the frame and its closing silence plus 15 ms (31 ms on
// rc-loopback at the median). A device that does not report its timeouts makes the lag grow
// when it delivers later (said once).
inline constexpr const char* LircLagVariable = "RODAZIRO_LIRC_LAG_MS";
inline constexpr int64_t DefaultLircLagMilliseconds = 5;
inline constexpr int64_t MostLircLagMilliseconds = 2000;
// The emitters that send, by number from 1.
inline constexpr const char* LircEmittersVariable = "RODAZIRO_LIRC_EMITTERS";
inline constexpr int MostLircEmitters = 32;

// What the run's options say about kernel IR devices.
struct LircSettings {
    int64_t lagMilliseconds = DefaultLircLagMilliseconds;
    uint32_t emitterMask = 0;  // 0: every emitter
};

// A kernel IR device by its character device's class in sysfs; no ioctl is sent to it.
bool IsLircDevice(const std::string& path);
// Whether a COM setting that names this path belongs to the kernel IR devices: one that is, or
// one that is named like one, so that a missing /dev/lirc0 is reported as such.
bool NamesLircDevice(const std::string& path);

// The settings for the devices a run opens.
void ResetLircDevices(const LircSettings& settings);

// Opens the device behind a COM port (comIndex 0 = COM1). False when it can neither receive nor
// send, with the reason for the user.
bool OpenLircDevice(int comIndex, const std::string& path, std::string& reason);
uint8_t LircDeviceRead(int comIndex, int offset, VirtualTime time);
void LircDeviceWrite(int comIndex, int offset, uint8_t value, VirtualTime time);

// A timed section; the end of one in which the transmitter lit is the end of a transmission,
// whose light then goes to the device.
void LircDevicesEnterTimedSection();
void LircDevicesLeaveTimedSection();

// Restores what the program changed on the devices and closes them.
void ReleaseLircDevices();

// The emitters of the device behind a COM port that send from now on (LIRC's SET_TRANSMITTERS),
// a bit each, the first emitter lowest, as LIRC_SET_TRANSMITTER_MASK takes them.
enum class EmitterChoice {
    Chosen,
    CannotSend,
    NotChoosable,  // one emitter only: the port is no such device, or its driver chooses none
    TooFew,        // the device has fewer emitters; emitterCount says how many
    Failed,
};
EmitterChoice ChooseLircEmitters(int comIndex, uint32_t mask, int& emitterCount);

// Inspection, for tests: the lag, and how many light edges the timeline of a port holds.
VirtualTime LircLag();
size_t LircTimelineLength(int comIndex);

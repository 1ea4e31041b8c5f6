#pragma once

// For a program that serves clients instead of reading the keyboard (rodazirod, started with
// PlatformOptions::readsKeyboard false): it has no keyboard, and where the logic looks for a key
// (a capture waiting for light with abortOnKey) it finds the service's own work instead. The
// descriptors the service watches are looked at there, once a millisecond of virtual time, and
// slept on while it waits for work; each has what to do when it is ready.

#include <poll.h>
#include <cstdint>

void WatchServiceDescriptor(int fd, short events, void (*onReady)(int fd, short readyEvents));
void ForgetServiceDescriptor(int fd);

// Whether the service has work waiting (a client's command, a signal it chose to act on): a look
// for a key finds one while it has.
void SetServiceWorkWaiting(bool waiting);

// Asleep until a watched descriptor is ready (its handler has run) or a signal has come (its
// action has run); a kernel IR device is drained meanwhile and virtual time brought up to the
// host's after it.
void WaitForServiceWork();

// SET_TRANSMITTERS: the emitters of the kernel IR device behind COM comPort that send from now
// on, a bit each, the first emitter lowest, as LIRC_SET_TRANSMITTER_MASK takes them.
enum class EmitterChoice {
    Chosen,
    NoKernelDevice,  // the port is the simulated one, a serial port or none
    CannotSend,
    NotChoosable,  // the device has one emitter, or its driver chooses none
    TooFew,        // the device has fewer emitters; emitterCount says how many
    Failed,
};
EmitterChoice ChooseIrEmitters(int comPort, uint32_t mask, int& emitterCount);

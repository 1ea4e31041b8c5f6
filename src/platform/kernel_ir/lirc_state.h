#pragma once

// The kernel IR devices' state, shared by the pieces of the part: their opening and settings
// (lirc_open.cpp), the receiving timeline (lirc_receive.cpp) and sending (lirc_send.cpp). Read
// and written only there.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ground/virtual_time.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/light_items.h"
#include "platform/uart_registers.h"

namespace lirc_internal {

struct LightEdge {
    VirtualTime time;
    bool light;
};

struct EchoWindow {
    VirtualTime from;
    VirtualTime until;
};

// The light of one transmission, pulse first: the darkness before it is not sent.
struct OutgoingLight : LightItems {
    std::vector<uint32_t> values;  // pulse, space, pulse, ...
};

struct LircDevice {
    bool open = false;
    int fd = -1;
    std::string name;  // "COM1: /dev/lirc0", the start of every message about it
    bool canReceive = false;
    bool canSend = false;
    bool canSetCarrier = false;

    bool timeoutChanged = false;
    uint32_t foundTimeout = 0;
    uint32_t setTimeout = 0;  // as the device reported it back, which may round it
    // The silence after which the kernel ends a message (0: not known). A space at least this
    // long was counted up to the moment it was handed over, as after a timeout report.
    VirtualTime receiveTimeout = 0;
    bool reportsChanged = false;
    bool reportsTimeouts = false;  // the kernel says when the light has been dark for its timeout
    bool maskChanged = false;
    uint32_t allEmitters = 0;
    uint32_t carrier = 0;  // as last set, 0 while never
    bool carrierRefusalReported = false;
    bool failed = false;  // it stopped working: said, and nothing more goes to it

    UartRegisterFile registers = BiosUartRegisters;
    bool darkRtsKnown = false;
    bool darkRts = false;        // RTS as the program set it when it opened the port
    VirtualTime lineFreeAt = 0;  // the end of the last carrier frame
    VirtualTime frameRunEnd = -1;
    VirtualTime frameRunGap = 0;
    bool rtsLight = false;
    OutgoingLight outgoing;
    // How much later than its raster the light goes out since a transmission went late.
    int64_t sendDelayNanoseconds = 0;

    // The receiver's timeline: the light before the first edge, then the edges to come.
    bool light = false;
    std::deque<LightEdge> edges;
    bool lastClearToSend = false;
    VirtualTime observed = 0;     // the latest moment the program looked at the receiver
    VirtualTime cursor = 0;       // where the next sample starts
    VirtualTime lightEnd = 0;     // the end of the last light on the timeline
    VirtualTime keptUpUntil = 0;  // the clock is woken to keep up with the host until here
    bool anchored = false;        // false: the next sample is placed where it arrives
    bool afterTimeout = false;
    bool droppingMessage = false;
    // What the device hands over from the program's first write until its last has returned is
    // its own light, however late the program comes to read it (rc-loopback queues it when the
    // write begins).
    bool readingOwnLight = false;
    std::deque<EchoWindow> echoes;
};

// The devices' share of the clock: virtual time held the lag behind the host clock (and the
// clock's pacing allowance more, so that running ahead never passes the lag).
struct LircClock {
    int openCount = 0;
    VirtualTime lag = DefaultLircLagMilliseconds * QuantaPerMillisecond;
    bool lateReported = false;
    bool inSection = false;
    bool transmitting = false;
};

extern LircSettings settings;
extern LircDevice devices[4];
extern LircClock lircClock;

// Nothing tells the carrier a device had before; this is the one most drivers start with.
inline constexpr uint32_t UsualCarrierHertz = 38000;

// The device stopped working, unplugged or its driver unloaded: said once, and the run ends,
// so that nothing more is sent to it and the user is not told that it was (lirc_open.cpp).
void FailDevice(LircDevice& device, const std::string& what);

// Virtual time held the lag behind the host clock: from now on without a jump, or longer from
// here (lirc_open.cpp).
void HoldClockForLag(bool start);

// The one wait found a receiving device's descriptor ready: what it has goes on the timeline
// (lirc_receive.cpp).
void OnReceiverReady(int fd, short readyEvents);

// The program's own last write has returned: what the device has queued by now is dropped as
// its echo, and what comes later is judged by where it falls (lirc_receive.cpp).
void ReadOwnLight(LircDevice& device);

}  // namespace lirc_internal

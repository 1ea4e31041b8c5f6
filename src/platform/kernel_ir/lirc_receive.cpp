// Kernel IR devices, receiving: the kernel reports durations, not moments. A message starts where
// its first sample arrives: after a timeout report the kernel counts the silence since the last
// pulse up to the moment it hands the space over, so that moment is where the light begins, and
// the silence before it is replaced, never added to. Every later sample follows the one before it
// exactly, so that a message's marks and spaces keep their lengths. Virtual time runs a lag behind
// the host clock, so that the light of a moment has arrived before the program looks at it. A
// sample that comes later than that is moved to the first moment the program has not yet looked
// at: only the silence before it grows, and the lag grows to what that sample needed.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ground/virtual_clock.h"
#include "platform/ground/wait.h"
#include "platform/ground/wait_system.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/kernel_ir/lirc_state.h"
#include "platform/kernel_ir/lirc_system.h"
#include "platform/program.h"

using namespace lirc_internal;

namespace {

// A device later than the lag allows gets this much more than it needed.
constexpr VirtualTime LagHeadroom = 10 * QuantaPerMillisecond;

// Light that the program's own transmission causes lies between the start of the write and
// shortly after its end (lirc_send.cpp); it is forgotten this long after.
constexpr VirtualTime EchoMemory = 1000 * QuantaPerMillisecond;

// An overflow report: light longer than a pulse table entry (65,535 ticks, 55 ms) can hold, so
// that the capture in progress fails as for a broken signal.
constexpr VirtualTime OverflowLight = 100 * QuantaPerMillisecond;

constexpr uint8_t ModemStatusClearToSendChanged = 0x01;

// How closely virtual time keeps up with the host clock less the lag around light, and for how
// long after it at least: a capture ends a few milliseconds into the silence after a message.
constexpr VirtualTime KeepUpStep = QuantaPerMillisecond;
constexpr VirtualTime AroundLightAtLeast = 15 * QuantaPerMillisecond;
constexpr size_t SamplesPerRead = 256;

// A sample came after the program had looked past its moment: the lag becomes what that sample
// needed, and some more.
void GrowLag(const LircDevice& device, VirtualTime needed) {
    VirtualTime most = MostLircLagMilliseconds * QuantaPerMillisecond;
    VirtualTime wanted = std::min(most, needed + LagHeadroom);
    if (wanted <= lircClock.lag) {
        return;
    }
    VirtualTime old = lircClock.lag;
    lircClock.lag = wanted;
    HoldClockForLag(false);
    if (lircClock.lateReported) {
        return;
    }
    lircClock.lateReported = true;
    auto milliseconds = [](VirtualTime time) {
        return std::to_string(static_cast<int64_t>(time / QuantaPerMillisecond));
    };
    std::string text = device.name + ": the device delivered light " +
                       milliseconds(needed + QuantaPerMillisecond - 1) +
                       " ms after it fell, later than the lag of " + milliseconds(old) +
                       " ms allows; the lag is now " + milliseconds(wanted) + " ms (" +
                       LircLagVariable + " sets it)";
    ReportProblem(text.c_str());
}

// The receiver's timeline.

void ForgetBefore(LircDevice& device, VirtualTime time) {
    while (!device.edges.empty() && device.edges.front().time <= time) {
        device.light = device.edges.front().light;
        device.edges.pop_front();
    }
    while (!device.echoes.empty() && device.echoes.front().until + EchoMemory < time) {
        device.echoes.pop_front();
    }
}

bool InEcho(const LircDevice& device, VirtualTime time) {
    for (const EchoWindow& window : device.echoes) {
        if (time >= window.from && time <= window.until) {
            return true;
        }
    }
    return false;
}

void AppendLight(LircDevice& device, VirtualTime start, VirtualTime duration) {
    if (!device.edges.empty() && device.edges.back().time == start && !device.edges.back().light) {
        device.edges.pop_back();  // light that goes on where the last ended
    } else {
        device.edges.push_back({start, true});
    }
    device.edges.push_back({start + duration, false});
    device.lightEnd = start + duration;
}

void PlacePulse(LircDevice& device, VirtualTime duration, VirtualTime arrival) {
    VirtualTime start = device.anchored ? device.cursor : arrival - duration;
    if (start < device.observed) {
        // A silence after a timeout report only merges with the darkness already seen.
        if (device.anchored && !device.afterTimeout) {
            GrowLag(device, arrival - start);
        }
        start = device.observed;
    }
    device.afterTimeout = false;
    device.anchored = true;
    // Light that begins where the program's own transmission lies is its echo, and so is the
    // rest of its message.
    if (device.droppingMessage || device.readingOwnLight || InEcho(device, start)) {
        device.droppingMessage = true;
    } else if (duration > 0) {
        AppendLight(device, start, duration);
    }
    device.cursor = start + duration;
}

void PlaceSample(LircDevice& device, uint32_t sample, VirtualTime arrival) {
    VirtualTime value =
        static_cast<VirtualTime>(sample & LircSampleValueMask) * QuantaPerMicrosecond;
    switch (sample & LircSampleKindMask) {
        case LircSamplePulse:
            PlacePulse(device, value, arrival);
            break;
        case LircSampleSpace:
            if (device.afterTimeout || !device.anchored ||
                (device.receiveTimeout > 0 && value >= device.receiveTimeout)) {
                // After its timeout the kernel counts a silence up to the moment it hands the
                // space over (whether it reported the timeout or not): the pulse after it
                // starts there, whatever the silence grew to meanwhile. It begins a message of
                // its own, the echo's dropping ended also on a device that reports no timeouts.
                device.cursor = arrival;
                device.anchored = true;
                device.droppingMessage = false;
            } else {
                device.cursor += value;
            }
            break;
        case LircSampleTimeout:
            // The silence since the last pulse; the next space counts from there too.
            device.afterTimeout = true;
            device.droppingMessage = false;
            break;
        case LircSampleOverflow: {
            VirtualTime start = std::max({device.cursor, device.observed, arrival - OverflowLight});
            AppendLight(device, start, OverflowLight);
            device.cursor = start + OverflowLight;
            device.anchored = false;
            device.droppingMessage = false;
            break;
        }
        default:
            break;  // frequency reports, and kinds a later kernel may add
    }
}

void Drain(LircDevice& device) {
    if (!device.canReceive) {
        return;
    }
    uint32_t samples[SamplesPerRead];
    for (;;) {
        ssize_t length = lircSystem.read(device.fd, samples, sizeof samples);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (length <= 0) {
            if (length == 0) {
                errno = ENODEV;  // a character device that ends has gone away
            }
            FailDevice(device, std::string("reading the receiver failed: ") + std::strerror(errno));
            break;
        }
        VirtualTime arrival = HostTime();
        size_t count = static_cast<size_t>(length) / sizeof samples[0];
        for (size_t index = 0; index < count; ++index) {
            PlaceSample(device, samples[index], arrival);
        }
        if (count < SamplesPerRead) {
            break;
        }
    }
    ForgetBefore(device, CurrentTime());
    // The program may look at the first light still to come once the host clock less the lag has
    // reached it: the clock's sleep ends there, not an allowance later.
    if (!device.edges.empty()) {
        WakeClockAt(HostNanosecondsAt(device.edges.front().time + lircClock.lag));
    }
}

// Inside a message that the device has not closed, the light after the last sample it reported
// is not known yet: the next sample or the timeout report tells it. A device that hands over the
// rest of a message late is waited for, so that the message's marks and spaces keep their
// lengths and no message is lost; a device on time has told it long before the program looks.
bool LightStillToCome(const LircDevice& device, VirtualTime time) {
    return device.canReceive && device.reportsTimeouts && device.anchored && !device.afterTimeout &&
           time > device.cursor;
}

// Virtual time waits in the one wait until the device has told the light at `time`, or, from a
// device that goes quiet without its timeout report, until the longest lag has passed.
void WaitForLight(LircDevice& device, VirtualTime time) {
    int64_t giveUp = HostNanosecondsAt(time + MostLircLagMilliseconds * QuantaPerMillisecond);
    while (LightStillToCome(device, time) && HostNanoseconds() < giveUp) {
        SleepUntil(giveUp);
    }
}

// Around light the program is timing a message, its marks and spaces and the silence that ends
// it: there virtual time keeps within a millisecond of the host clock less the lag, waking the
// clock each millisecond, where in darkness it sleeps for the clock's whole allowance.
void KeepUpAroundLight(LircDevice& device, VirtualTime time) {
    VirtualTime aroundLight = std::max(device.receiveTimeout, AroundLightAtLeast);
    if (time >= device.lightEnd + aroundLight || time < device.keptUpUntil) {
        return;
    }
    device.keptUpUntil = time + KeepUpStep;
    WakeClockAt(HostNanosecondsAt(device.keptUpUntil + lircClock.lag));
}

}  // namespace

void lirc_internal::ReadOwnLight(LircDevice& device) {
    device.readingOwnLight = true;
    Drain(device);
    device.readingOwnLight = false;
}

// The one wait found a receiving device's descriptor ready: what it has goes on the timeline.
void lirc_internal::OnReceiverReady(int fd, short /*readyEvents*/) {
    for (LircDevice& device : devices) {
        if (device.open && device.fd == fd) {
            Drain(device);
        }
    }
}

uint8_t LircDeviceRead(int comIndex, int offset, VirtualTime time) {
    LircDevice& device = devices[comIndex];
    uint8_t value = 0;
    if (ReadUartRegister(device.registers, offset, value)) {
        return value;
    }
    switch (offset) {
        case RegisterLineStatus: {
            VirtualTime frame =
                UartFrameDuration(UartDivisor(device.registers), device.registers.lineControl);
            uint8_t status = 0;
            if (time >= device.lineFreeAt - frame) {
                status |= LineStatusHoldingEmpty;
            }
            if (time >= device.lineFreeAt) {
                status |= LineStatusTransmitterEmpty;
            }
            return status;
        }
        default: {  // the modem status register, the one left
            if (LightStillToCome(device, time)) {
                WaitForLight(device, time);
            }
            device.observed = std::max(device.observed, time);
            ForgetBefore(device, time);
            KeepUpAroundLight(device, time);
            bool clearToSend = device.light;
            uint8_t status = clearToSend ? ModemStatusClearToSend : 0;
            if (clearToSend != device.lastClearToSend) {
                status |= ModemStatusClearToSendChanged;
                device.lastClearToSend = clearToSend;
            }
            return status;
        }
    }
}

size_t LircTimelineLength(int comIndex) {
    return devices[comIndex].edges.size();
}

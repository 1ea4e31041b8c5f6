// Kernel IR devices, sending: the light the program makes is gathered on virtual time while it
// transmits, which runs free of the host clock for that; at the end of the transmission it goes
// to the device in as few writes as the kernel allows, when the host clock less the lag is a fixed
// time past its first edge (or at its last edge, for longer light), and virtual time then waits
// for the host clock less the lag to reach the end of the transmission. The time the program took
// to work the light out so never shows in the frames' raster. Light worked out after its moment
// (the write before it returned late, or the host held the program up) goes out at once, and the
// raster moves with it until the program is in time for a transmission again: the frames that
// follow keep their spacing, where catching up would crowd them into the pause a receiver needs.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ground/virtual_clock.h"
#include "platform/ground/wait.h"
#include "platform/ground/wait_system.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/kernel_ir/lirc_state.h"
#include "platform/kernel_ir/lirc_system.h"
#include "platform/program.h"

using namespace lirc_internal;

namespace {

// A transmission goes to the device this long after its first edge: longer than a Sony frame of
// 20 bits of ones (39 ms), shorter than the 45 ms raster.
constexpr int64_t SteadySendMicroseconds = 40000;

// Light that the program's own transmission causes lies between the start of the write and
// shortly after its end; a remote's frame on the 45 ms raster comes later.
constexpr VirtualTime EchoMargin = 5 * QuantaPerMillisecond;

constexpr uint32_t UartCarrierHertz = 38400;  // 0x12 at 115,200 baud, 7N1
constexpr uint32_t SonyCarrierHertz = 40000;

void AddOutgoingEdge(OutgoingLight& outgoing, VirtualTime time, bool light) {
    AddLightEdge(outgoing, time, light, [&outgoing](char kind, int64_t microseconds) {
        if (kind == 'p' || !outgoing.values.empty()) {
            outgoing.values.push_back(static_cast<uint32_t>(microseconds));
        }
    });
}

void SwitchLight(LircDevice& device, VirtualTime time, bool light) {
    if (light && lircClock.inSection && !lircClock.transmitting) {
        // Virtual time runs free from here to the end of the transmission.
        lircClock.transmitting = true;
        RunClockFree(true);
        // In time for its first edge, as the pacing keeps it, the program has its own raster
        // again: a transmission that went late before no longer moves this one.
        if (HostNanoseconds() <= HostNanosecondsAt(lircClock.lag + time + PacingAllowance)) {
            device.sendDelayNanoseconds = 0;
        }
    }
    AddOutgoingEdge(device.outgoing, time, light);
}

bool BreakOn(const LircDevice& device) {
    return (device.registers.lineControl & LineControlBreak) != 0;
}

// With TxD held at space the light is RTS away from its dark level, fed while DTR is up;
// otherwise it is the carrier frames on TxD.
void UpdateRtsLight(LircDevice& device, VirtualTime time) {
    bool rts = (device.registers.modemControl & ModemControlRts) != 0;
    bool dtr = (device.registers.modemControl & ModemControlDtr) != 0;
    bool lit = BreakOn(device) && device.darkRtsKnown && dtr && rts != device.darkRts;
    if (lit != device.rtsLight) {
        device.rtsLight = lit;
        SwitchLight(device, time, lit);
    }
}

void CloseFrameRun(LircDevice& device) {
    if (device.frameRunEnd >= 0) {
        SwitchLight(device, device.frameRunEnd, false);
        device.frameRunEnd = -1;
    }
}

void SendFrame(LircDevice& device, VirtualTime time) {
    uint32_t divisor = UartDivisor(device.registers);
    VirtualTime frame = UartFrameDuration(divisor, device.registers.lineControl);
    VirtualTime start = std::max(time, device.lineFreeAt);
    device.lineFreeAt = start + frame;
    if (BreakOn(device)) {
        return;
    }
    // A pulse is a run of frames with no idle gap longer than one bit time.
    if (device.frameRunEnd >= 0 && start - device.frameRunEnd > device.frameRunGap) {
        CloseFrameRun(device);
    }
    if (device.frameRunEnd < 0) {
        SwitchLight(device, start, true);
    }
    device.frameRunEnd = device.lineFreeAt;
    device.frameRunGap = UartBitDuration(divisor);
}

void SetCarrier(LircDevice& device, uint32_t hertz) {
    if (!device.canSetCarrier || device.carrier == hertz) {
        return;
    }
    uint32_t value = hertz;
    if (lircSystem.ioctl(device.fd, LircSetSendCarrier, &value) == 0) {
        device.carrier = hertz;
        return;
    }
    // A driver refuses a value it cannot take with EINVAL; any other failure is the device's.
    if (errno != EINVAL && errno != ENOTTY) {
        FailDevice(device, std::string("setting the carrier failed: ") + std::strerror(errno));
        return;
    }
    if (!device.carrierRefusalReported) {
        device.carrierRefusalReported = true;
        std::string text = device.name + ": the driver refuses the carrier of " +
                           std::to_string(hertz) + " Hz (" + std::strerror(errno) +
                           "); it sends on its own carrier";
        ReportProblem(text.c_str());
    }
}

struct WritePart {
    size_t first;  // both are pulses
    size_t last;
};

// Splits values[first..last] into parts the kernel takes in one write, at the longest spaces.
bool SplitMessage(const std::vector<uint32_t>& values, size_t first, size_t last,
                  std::vector<WritePart>& parts, std::string& reason) {
    int64_t total = 0;
    for (size_t index = first; index <= last; ++index) {
        total += values[index];
    }
    if (last - first + 1 <= LircMostValuesPerWrite && total <= LircMostMicrosecondsPerWrite) {
        parts.push_back({first, last});
        return true;
    }
    if (first == last) {
        reason = "a pulse of " + std::to_string(values[first]) +
                 " us is longer than the kernel sends in one write (" +
                 std::to_string(LircMostMicrosecondsPerWrite / 1000) +
                 " ms), so the transmission was not sent";
        return false;
    }
    size_t longest = first + 1;
    for (size_t index = first + 1; index < last; index += 2) {
        if (values[index] > values[longest]) {
            longest = index;
        }
    }
    return SplitMessage(values, first, longest - 1, parts, reason) &&
           SplitMessage(values, longest + 1, last, parts, reason);
}

void WaitForHost(int64_t nanoseconds) {
    while (HostNanoseconds() < nanoseconds) {
        SleepUntil(nanoseconds);
    }
}

// Writes the light of a transmission and marks where its echo will lie.
void SendOutgoing(LircDevice& device) {
    OutgoingLight& outgoing = device.outgoing;
    if (outgoing.pendingKind == 'p') {
        outgoing.values.push_back(static_cast<uint32_t>(outgoing.pendingMicroseconds));
    }
    std::vector<uint32_t> values = std::move(outgoing.values);
    int64_t lightEndMicroseconds = outgoing.lastEdgeMicroseconds;
    outgoing = OutgoingLight{};
    if (values.empty() || !device.canSend) {
        return;
    }
    std::vector<WritePart> parts;
    std::string reason;
    if (!SplitMessage(values, 0, values.size() - 1, parts, reason)) {
        FailDevice(device, reason);
        return;
    }
    SetCarrier(device, BreakOn(device) ? SonyCarrierHertz : UartCarrierHertz);
    if (device.failed) {
        return;
    }
    // The light goes out a fixed time after the host clock less the lag reached its first edge,
    // however long the program took to work it out, so that frames keep their raster on a busy
    // machine too; light longer than that goes out at its last edge.
    int64_t lightMicroseconds = 0;
    for (uint32_t value : values) {
        lightMicroseconds += value;
    }
    int64_t lightStartMicroseconds = lightEndMicroseconds - lightMicroseconds;
    int64_t due =
        HostNanosecondsAt(lircClock.lag + (lightStartMicroseconds +
                                           std::max(lightMicroseconds, SteadySendMicroseconds)) *
                                              QuantaPerMicrosecond) +
        device.sendDelayNanoseconds;
    // Worked out after its moment, it goes out at once and the raster moves with it.
    int64_t ready = HostNanoseconds();
    if (ready > due) {
        device.sendDelayNanoseconds += ready - due;
    }
    WaitForHost(due);
    int64_t start = HostNanoseconds();
    int64_t offset = 0;  // microseconds from the first light to the part's first light
    size_t next = 0;
    // From the first write on, what the device hands over is the program's own light: read
    // between the parts of a long message, or as the last write has returned (ReadOwnLight).
    device.readingOwnLight = true;
    for (const WritePart& part : parts) {
        for (; next < part.first; ++next) {
            offset += values[next];
        }
        WaitForHost(start + offset * 1000);
        size_t size = (part.last - part.first + 1) * sizeof values[0];
        ssize_t written = lircSystem.write(device.fd, &values[part.first], size);
        if (written != static_cast<ssize_t>(size)) {
            if (written < 0 && errno == EINTR) {
                break;  // a signal, which ends the run
            }
            if (written < 0 && errno == EINVAL) {
                FailDevice(device, "the driver refuses to send this light (" +
                                       std::string(std::strerror(errno)) +
                                       "): a duration or the number of values it cannot send");
            } else if (written < 0) {
                FailDevice(device, std::string("sending failed: ") + std::strerror(errno));
            } else {
                FailDevice(device, "sending failed: the driver took " + std::to_string(written) +
                                       " of " + std::to_string(size) + " bytes");
            }
            device.readingOwnLight = false;
            return;
        }
    }
    int64_t end = HostNanoseconds();
    device.echoes.push_back({HostTimeAt(start), HostTimeAt(end) + EchoMargin});
    ReadOwnLight(device);
}

void FinishTransmission() {
    for (LircDevice& device : devices) {
        if (!device.open) {
            continue;
        }
        CloseFrameRun(device);
        if (!device.outgoing.light) {
            SendOutgoing(device);
        }
    }
    if (lircClock.transmitting) {
        lircClock.transmitting = false;
        RunClockFree(false);  // the next access waits for the host to reach its moment
    }
}

}  // namespace

void LircDeviceWrite(int comIndex, int offset, uint8_t value, VirtualTime time) {
    LircDevice& device = devices[comIndex];
    if (WriteUartRegister(device.registers, offset, value)) {
        return;
    }
    switch (offset) {
        case RegisterData:
            SendFrame(device, time);
            break;
        case RegisterLineControl:
            if (((device.registers.lineControl ^ value) & LineControlBreak) != 0) {
                CloseFrameRun(device);
            }
            device.registers.lineControl = value;
            UpdateRtsLight(device, time);
            break;
        case RegisterModemControl:
            device.registers.modemControl = value & ModemControlBits;
            if (!device.darkRtsKnown) {
                device.darkRtsKnown = true;
                device.darkRts = (value & ModemControlRts) != 0;
            }
            UpdateRtsLight(device, time);
            break;
    }
}

void LircDevicesEnterTimedSection() {
    lircClock.inSection = true;
}

void LircDevicesLeaveTimedSection() {
    lircClock.inSection = false;
    FinishTransmission();
}

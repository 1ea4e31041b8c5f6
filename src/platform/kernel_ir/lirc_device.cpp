// Kernel IR devices behind the register model.
//
// Receiving: the kernel reports durations, not moments. A message starts where its first sample
// arrives: after a timeout report the kernel counts the silence since the last pulse up to the
// moment it hands the space over, so that moment is where the light begins, and the silence
// before it is replaced, never added to. Every later sample follows the one before it exactly, so
// that a message's marks and spaces keep their lengths. Virtual time runs a lag behind the host
// clock, so that the light of a moment has arrived before the program looks at it. A sample that
// comes later than that is moved to the first moment the program has not yet looked at: only
// the silence before it grows, and the lag grows to what that sample needed.
//
// Sending: the light the program makes is gathered on virtual time while it transmits, which
// runs free of the host clock for that; at the end of the transmission it goes to the device in
// as few writes as the kernel allows, when the host clock less the lag is a fixed time past its
// first edge (or at its last edge, for longer light), and virtual time then waits for the host
// clock less the lag to reach the end of the transmission. The time the program took to work
// the light out so never shows in the frames' raster. Light worked out after its moment (the
// write before it returned late, or the host held the program up) goes out at once, and the
// raster moves with it until virtual time is ahead of the host again: the frames that follow
// keep their spacing, where catching up would crowd them into the pause a receiver needs.

#include "platform/kernel_ir/lirc_device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include "platform/kernel_ir/lirc_system.h"
#include "platform/light_items.h"
#include "platform/machine/run.h"
#include "platform/machine/virtual_clock.h"
#include "platform/program.h"
#include "platform/uart_registers.h"

namespace {

constexpr VirtualTime QuantaPerMillisecond = 1000 * QuantaPerMicrosecond;
constexpr VirtualTime Never = std::numeric_limits<VirtualTime>::max();

// How far virtual time stays behind the host clock: long enough for a driver that hands over a
// message in pieces, short enough that a key press is answered at once.
constexpr const char* LagVariable = "RODAZIRO_LIRC_LAG_MS";
constexpr int64_t DefaultLagMilliseconds = 100;
constexpr int64_t MostLagMilliseconds = 2000;
// A device later than the lag allows gets this much more than it needed.
constexpr VirtualTime LagHeadroom = 10 * QuantaPerMillisecond;

constexpr const char* EmittersVariable = "RODAZIRO_LIRC_EMITTERS";
constexpr int MostEmitters = 32;

// A transmission goes to the device this long after its first edge: longer than a Sony frame of
// 20 bits of ones (39 ms), shorter than the 45 ms raster.
constexpr int64_t SteadySendMicroseconds = 40000;

// Shorter than the gap after a Sony frame of 12 or 15 bits, so that the kernel reports the end of
// each frame before the next one starts.
constexpr uint32_t ReceiveTimeoutMicroseconds = 15000;
// The kernel documents timeout reports as off until someone asks for them.
constexpr uint32_t TimeoutReportsByDefault = 0;

// Light that the program's own transmission causes lies between the start of the write and
// shortly after its end; a remote's frame on the 45 ms raster comes later.
constexpr VirtualTime EchoMargin = 5 * QuantaPerMillisecond;
constexpr VirtualTime EchoMemory = 1000 * QuantaPerMillisecond;

// An overflow report: light longer than a pulse table entry (65,535 ticks, 55 ms) can hold, so
// that the capture in progress fails as for a broken signal.
constexpr VirtualTime OverflowLight = 100 * QuantaPerMillisecond;

constexpr uint32_t UartCarrierHertz = 38400;  // 0x12 at 115,200 baud, 7N1
constexpr uint32_t SonyCarrierHertz = 40000;
// Nothing tells the carrier a device had before; this is the one most drivers start with.
constexpr uint32_t UsualCarrierHertz = 38000;

constexpr uint8_t ModemStatusClearToSendChanged = 0x01;
// Waits shorter than this spin on the clock: a sleep would overshoot them.
constexpr int64_t SpinNanoseconds = 1000000;
constexpr int KeyboardWaitSliceMilliseconds = 10;
constexpr size_t SamplesPerRead = 256;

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
    bool reportsChanged = false;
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
    VirtualTime observed = 0;  // the latest moment the program looked at the receiver
    VirtualTime cursor = 0;    // where the next sample starts
    bool anchored = false;     // false: the next sample is placed where it arrives
    bool afterTimeout = false;
    bool droppingMessage = false;
    std::deque<EchoWindow> echoes;
};

struct LircClock {
    int openCount = 0;
    int64_t originNanoseconds = 0;  // the host moment of virtual time 0
    VirtualTime lag = DefaultLagMilliseconds * QuantaPerMillisecond;
    bool lateReported = false;
    bool inSection = false;
    bool transmitting = false;
};

LircDevice devices[4];
LircClock lircClock;

VirtualTime VirtualNow() {
    return CurrentTime();
}

void AdvanceVirtualTo(VirtualTime time) {
    AdvanceClockTo(time);
}

// Settings.

// "1,3" is emitters 1 and 3; empty is all of them (mask 0).
bool ParseEmitters(const std::string& text, uint32_t& mask) {
    mask = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        int64_t emitter = 0;
        if (!ParseSettingNumber(item, 1, MostEmitters, emitter)) {
            return false;
        }
        mask |= 1u << (emitter - 1);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
        if (start == text.size()) {
            return false;
        }
    }
    return true;
}

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// Time.

VirtualTime HostMoment() {
    return (lircSystem.monotonicNanoseconds() - lircClock.originNanoseconds) * QuantaPerNanosecond;
}

VirtualTime Horizon() {
    return HostMoment() - lircClock.lag;
}

// A sample came after the program had looked past its moment: the lag becomes what that sample
// needed, and some more.
void GrowLag(const LircDevice& device, VirtualTime needed) {
    VirtualTime most = MostLagMilliseconds * QuantaPerMillisecond;
    VirtualTime wanted = std::min(most, needed + LagHeadroom);
    if (wanted <= lircClock.lag) {
        return;
    }
    VirtualTime old = lircClock.lag;
    lircClock.lag = wanted;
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
                       LagVariable + " sets it)";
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
    if (device.droppingMessage || InEcho(device, start)) {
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
            if (device.afterTimeout || !device.anchored) {
                // The kernel counts a silence up to the moment it hands the space over: the
                // pulse after it starts there, whatever the silence grew to meanwhile.
                device.cursor = arrival;
                device.anchored = true;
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

// The device stopped working, unplugged or its driver unloaded: said once, and the run ends,
// so that nothing more is sent to it and the user is not told that it was.
void FailDevice(LircDevice& device, const std::string& what) {
    if (device.failed) {
        return;
    }
    device.failed = true;
    device.canReceive = false;
    device.canSend = false;
    EndForPortFailure(device.name + ": " + what);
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
        VirtualTime arrival = HostMoment();
        size_t count = static_cast<size_t>(length) / sizeof samples[0];
        for (size_t index = 0; index < count; ++index) {
            PlaceSample(device, samples[index], arrival);
        }
        if (count < SamplesPerRead) {
            break;
        }
    }
    ForgetBefore(device, VirtualNow());
}

void ForgetSendDelays() {
    for (LircDevice& device : devices) {
        device.sendDelayNanoseconds = 0;
    }
}

void DrainAll() {
    for (LircDevice& device : devices) {
        if (device.open) {
            Drain(device);
        }
    }
}

// Sending.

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
        SetPacingHorizon(Never);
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
    for (;;) {
        int64_t left = nanoseconds - lircSystem.monotonicNanoseconds();
        if (left <= 0) {
            return;
        }
        lircSystem.waitReadable(-1, left);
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
        lircClock.originNanoseconds + lircClock.lag / QuantaPerNanosecond +
        (lightStartMicroseconds + std::max(lightMicroseconds, SteadySendMicroseconds)) * 1000 +
        device.sendDelayNanoseconds;
    // A transmission worked out after its moment (the program was held up, or the write before
    // returned late) goes out at once, and the raster moves with it: the ones after it keep
    // their spacing instead of catching up, which would cut the pause a receiver needs after
    // the frame before.
    int64_t ready = lircSystem.monotonicNanoseconds();
    if (ready > due) {
        device.sendDelayNanoseconds += ready - due;
    }
    WaitForHost(due);
    int64_t start = lircSystem.monotonicNanoseconds();
    int64_t offset = 0;  // microseconds from the first light to the part's first light
    size_t next = 0;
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
            return;
        }
    }
    int64_t end = lircSystem.monotonicNanoseconds();
    device.echoes.push_back(
        {(start - lircClock.originNanoseconds) * QuantaPerNanosecond,
         (end - lircClock.originNanoseconds) * QuantaPerNanosecond + EchoMargin});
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
        SetPacingHorizon(0);  // the next access waits for the host to reach its moment
    }
}

// Opening.

std::string ClassOf(const struct stat& status) {
    std::string link = "/sys/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                       std::to_string(minor(status.st_rdev)) + "/subsystem";
    char target[PATH_MAX];
    ssize_t length = lircSystem.readLink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return "";
    }
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash == nullptr ? target : slash + 1;
}

// The group that may open the device, where its permissions give one; else the usual one.
std::string GroupOf(const struct stat& status) {
    if (status.st_gid != 0 && (status.st_mode & (S_IRGRP | S_IWGRP)) != 0) {
        if (const group* owner = getgrgid(status.st_gid); owner != nullptr) {
            return owner->gr_name;
        }
    }
    return "video";
}

// Why the path is no kernel IR device, or nothing.
std::string NotLirc(const std::string& path, struct stat& status) {
    if (lircSystem.stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return "no such device; sny devices lists the kernel IR devices (none: no IR "
                   "driver is loaded, or the device is not plugged in)";
        }
        return std::string("cannot look at it: ") + std::strerror(errno);
    }
    if (!S_ISCHR(status.st_mode)) {
        return "not a kernel IR device: not a character device";
    }
    std::string kind = ClassOf(status);
    if (kind != "lirc") {
        return "not a kernel IR device: its device class is " +
               (kind.empty() ? std::string("unknown") : "'" + kind + "'");
    }
    return "";
}

int OpenDevice(const std::string& path, const struct stat& status, int& access, std::string& why) {
    for (int tried : {O_RDWR, O_RDONLY, O_WRONLY}) {
        int fd = lircSystem.open(path.c_str(), tried | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            access = tried;
            return fd;
        }
        if (errno != EACCES && errno != EPERM) {
            break;
        }
    }
    switch (errno) {
        case EACCES:
        case EPERM: {
            std::string group = GroupOf(status);
            why = "permission denied; kernel IR devices belong to the group '" + group +
                  "': sudo usermod -aG " + group + " $USER, then log in again";
            break;
        }
        case ENODEV:
        case ENXIO:
            why = "no device behind this name (unplugged?)";
            break;
        default:
            why = std::string("cannot open it: ") + std::strerror(errno);
            break;
    }
    return -1;
}

bool SetValue(int fd, unsigned long request, uint32_t value) {
    return lircSystem.ioctl(fd, request, &value) == 0;
}

// The emitters RODAZIRO_LIRC_EMITTERS names, or all of them. A mask the driver cannot take
// makes it answer with the number of its emitters.
std::string ChooseEmitters(LircDevice& device) {
    uint32_t wanted = 0;
    ParseEmitters(Setting(EmittersVariable), wanted);
    uint32_t probe = ~0u;
    int count = lircSystem.ioctl(device.fd, LircSetTransmitterMask, &probe);
    if (count < 0) {
        return wanted == 0 ? ""
                           : std::string("choosing its emitters failed: ") + std::strerror(errno);
    }
    device.maskChanged = true;
    device.allEmitters = count == 0 || count >= MostEmitters ? ~0u : (1u << count) - 1;
    uint32_t mask = wanted == 0 ? device.allEmitters : wanted;
    if ((mask & ~device.allEmitters) != 0) {
        return std::string(EmittersVariable) +
               " names an emitter the device does not have: it has " + std::to_string(count);
    }
    // A refused probe left the mask as it was, an accepted one set every bit.
    uint32_t left = count > 0 ? 0 : probe;
    if (mask != left && !SetValue(device.fd, LircSetTransmitterMask, mask)) {
        return std::string("choosing its emitters failed: ") + std::strerror(errno);
    }
    return "";
}

void RestoreSettings(LircDevice& device) {
    // Another run or program may have set the timeout since: only the run's own value goes.
    // Nothing reads the other settings back, so they return to the kernel's defaults.
    uint32_t now = 0;
    if (device.timeoutChanged && lircSystem.ioctl(device.fd, LircGetReceiveTimeout, &now) == 0 &&
        now == device.setTimeout) {
        SetValue(device.fd, LircSetReceiveTimeout, device.foundTimeout);
    }
    if (device.reportsChanged) {
        SetValue(device.fd, LircSetReceiveTimeoutReports, TimeoutReportsByDefault);
    }
    if (device.carrier != 0) {
        SetValue(device.fd, LircSetSendCarrier, UsualCarrierHertz);
    }
    if (device.maskChanged) {
        SetValue(device.fd, LircSetTransmitterMask, device.allEmitters);
    }
}

void CloseDevice(LircDevice& device) {
    RestoreSettings(device);
    lircSystem.close(device.fd);
    device = LircDevice{};
    if (--lircClock.openCount == 0) {
        bool wasTransmitting = lircClock.transmitting;
        lircClock = LircClock{};
        if (wasTransmitting) {
            SetPacingHorizon(0);
        }
    }
}

// Receiving: MODE2 with timeout reports, the timeout short enough to part frames; a setting that
// cannot be read back is left alone, so that it can be restored.
void PrepareReceiving(LircDevice& device, uint32_t features) {
    device.canReceive = SetValue(device.fd, LircSetReceiveMode, LircModeMode2);
    if (!device.canReceive) {
        return;
    }
    device.reportsChanged = SetValue(device.fd, LircSetReceiveTimeoutReports, 1);
    uint32_t found = 0;
    if ((features & LircCanSetReceiveTimeout) != 0 &&
        lircSystem.ioctl(device.fd, LircGetReceiveTimeout, &found) == 0) {
        device.foundTimeout = found;
        device.timeoutChanged =
            SetValue(device.fd, LircSetReceiveTimeout, ReceiveTimeoutMicroseconds);
        if (device.timeoutChanged &&
            lircSystem.ioctl(device.fd, LircGetReceiveTimeout, &device.setTimeout) != 0) {
            device.setTimeout = ReceiveTimeoutMicroseconds;
        }
    }
}

}  // namespace

bool IsLircDevice(const std::string& path) {
    struct stat status {};
    return NotLirc(path, status).empty();
}

bool NamesLircDevice(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.rfind("lirc", 0) == 0 || IsLircDevice(path);
}

std::string LircSettingsProblem() {
    std::string lag = Setting(LagVariable);
    int64_t milliseconds = 0;
    if (!lag.empty() && !ParseSettingNumber(lag, 1, MostLagMilliseconds, milliseconds)) {
        return std::string(LagVariable) + " must be a whole number of milliseconds from 1 to " +
               std::to_string(MostLagMilliseconds) + ", not " + QuoteSetting(lag);
    }
    uint32_t mask = 0;
    std::string emitters = Setting(EmittersVariable);
    if (!ParseEmitters(emitters, mask)) {
        return std::string(EmittersVariable) +
               " must list emitters by number, such as 1 or 1,3, not " + QuoteSetting(emitters);
    }
    return "";
}

bool OpenLircDevice(int comIndex, const std::string& path, std::string& reason) {
    LircDevice& device = devices[comIndex];
    if (device.open) {
        CloseDevice(device);
    }
    std::string name = "COM" + std::to_string(comIndex + 1) + ": " + path;
    std::string why = LircSettingsProblem();
    struct stat status {};
    if (why.empty()) {
        why = NotLirc(path, status);
    }
    int fd = -1;
    int access = O_RDWR;
    if (why.empty()) {
        fd = OpenDevice(path, status, access, why);
    }
    if (!why.empty()) {
        reason = name + ": " + why;
        return false;
    }
    device.fd = fd;
    device.name = name;
    uint32_t features = 0;
    if (lircSystem.ioctl(fd, LircGetFeatures, &features) != 0) {
        reason =
            name + ": asking what it can do (LIRC_GET_FEATURES) failed: " + std::strerror(errno);
        lircSystem.close(fd);
        device = LircDevice{};
        return false;
    }
    // A device granted only for reading or only for writing does only that.
    if ((features & LircCanReceiveMode2) != 0 && access != O_WRONLY) {
        PrepareReceiving(device, features);
    }
    if ((features & LircCanSendPulse) != 0 && access != O_RDONLY) {
        device.canSend = SetValue(fd, LircSetSendMode, LircModePulse);
        device.canSetCarrier = (features & LircCanSetSendCarrier) != 0;
    }
    std::string emitters;
    if (device.canSend && (features & LircCanSetTransmitterMask) != 0) {
        emitters = ChooseEmitters(device);
    }
    if (!device.canReceive && !device.canSend) {
        why = emitters.empty()
                  ? "it can neither receive pulses and spaces (LIRC_MODE_MODE2) nor send "
                    "them (LIRC_MODE_PULSE)"
                  : emitters;
    } else if (!emitters.empty()) {
        why = emitters;
    }
    if (!why.empty()) {
        RestoreSettings(device);
        lircSystem.close(fd);
        device = LircDevice{};
        reason = name + ": " + why;
        return false;
    }

    if (lircClock.openCount++ == 0) {
        int64_t lagMilliseconds = DefaultLagMilliseconds;
        ParseSettingNumber(Setting(LagVariable), 1, MostLagMilliseconds, lagMilliseconds);
        lircClock.lag = lagMilliseconds * QuantaPerMillisecond;
        // Virtual time goes on from here without a jump, the lag behind the host.
        lircClock.originNanoseconds = lircSystem.monotonicNanoseconds() -
                                      (VirtualNow() + lircClock.lag) / QuantaPerNanosecond;
    }
    device.open = true;
    device.observed = VirtualNow();
    device.cursor = VirtualNow();
    std::string text = name + " is a kernel IR device: ";
    if (device.canReceive) {
        text += "its receiver shows light as the answer 1 to the receiver level question";
    } else {
        text += "it cannot receive, so the receiver sees darkness";
    }
    if (!device.canSend) {
        text += "; it cannot send, so transmissions go nowhere";
    }
    ReportProblem(text.c_str());
    return true;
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
            device.observed = std::max(device.observed, time);
            ForgetBefore(device, time);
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
    LircPaceToHost();
}

bool LircDevicesOpen() {
    return lircClock.openCount > 0;
}

void LircPaceToHost() {
    if (lircClock.transmitting) {
        SetPacingHorizon(Never);
        return;
    }
    for (;;) {
        DrainAll();
        VirtualTime horizon = Horizon();
        SetPacingHorizon(horizon);
        if (VirtualNow() <= horizon) {
            return;
        }
        // Virtual time is ahead of the host: the program is in time for its raster again.
        ForgetSendDelays();
        int64_t ahead = (VirtualNow() - horizon) / QuantaPerNanosecond + 1;
        if (ahead > SpinNanoseconds) {
            int fd = -1;
            for (const LircDevice& device : devices) {
                if (device.open && device.canReceive) {
                    fd = device.fd;
                }
            }
            lircSystem.waitReadable(fd, ahead);
        }
    }
}

int LircBoundedWait(int timeoutMilliseconds) {
    if (timeoutMilliseconds < 0 || timeoutMilliseconds > KeyboardWaitSliceMilliseconds) {
        return KeyboardWaitSliceMilliseconds;
    }
    return timeoutMilliseconds;
}

void LircCatchUpAfterWait() {
    DrainAll();
    ForgetSendDelays();
    AdvanceVirtualTo(Horizon());
    SetPacingHorizon(VirtualNow());
    DrainAll();
}

// Light of a transmission that a signal or an error cut short is not sent.
void ReleaseLircDevices() {
    for (LircDevice& device : devices) {
        if (device.open) {
            CloseDevice(device);
        }
    }
}

VirtualTime LircLag() {
    return lircClock.lag;
}

size_t LircTimelineLength(int comIndex) {
    return devices[comIndex].edges.size();
}

// Kernel IR devices, opening: recognised by their device class in sysfs, then asked what they
// can do; the settings the program changes (receive mode and timeout, timeout reports, send mode,
// emitters, carrier) are set back on release.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/ground/orderly_end.h"
#include "platform/ground/virtual_clock.h"
#include "platform/ground/wait.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/kernel_ir/lirc_state.h"
#include "platform/kernel_ir/lirc_system.h"
#include "platform/program.h"

namespace lirc_internal {
LircSettings settings;
LircDevice devices[4];
LircClock lircClock;
}  // namespace lirc_internal

using namespace lirc_internal;

namespace {

// Shorter than the gap after a Sony frame of 12 or 15 bits, so that the kernel reports the end of
// each frame before the next one starts.
constexpr uint32_t ReceiveTimeoutMicroseconds = 15000;
// The kernel documents timeout reports as off until someone asks for them.
constexpr uint32_t TimeoutReportsByDefault = 0;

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
    uint32_t wanted = settings.emitterMask;
    uint32_t probe = ~0u;
    int count = lircSystem.ioctl(device.fd, LircSetTransmitterMask, &probe);
    if (count < 0) {
        return wanted == 0 ? ""
                           : std::string("choosing its emitters failed: ") + std::strerror(errno);
    }
    device.maskChanged = true;
    device.allEmitters = count == 0 || count >= MostLircEmitters ? ~0u : (1u << count) - 1;
    uint32_t mask = wanted == 0 ? device.allEmitters : wanted;
    if ((mask & ~device.allEmitters) != 0) {
        return std::string(LircEmittersVariable) +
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
    RemoveWaitSource(device.fd);
    RestoreSettings(device);
    lircSystem.close(device.fd);
    device = LircDevice{};
    if (--lircClock.openCount == 0) {
        lircClock = LircClock{};
        RunClockFree(false);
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
    device.reportsTimeouts = device.reportsChanged;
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
        uint32_t inForce = device.timeoutChanged ? device.setTimeout : found;
        device.receiveTimeout = static_cast<VirtualTime>(inForce) * QuantaPerMicrosecond;
    }
}

}  // namespace

void lirc_internal::HoldClockForLag(bool start) {
    VirtualTime hold = lircClock.lag + PacingAllowance;
    if (start) {
        StartClockHold(hold);
    } else {
        LengthenClockHold(hold);
    }
}

void lirc_internal::FailDevice(LircDevice& device, const std::string& what) {
    if (device.failed) {
        return;
    }
    device.failed = true;
    device.canReceive = false;
    device.canSend = false;
    RemoveWaitSource(device.fd);
    EndForPortFailure(device.name + ": " + what);
}

bool IsLircDevice(const std::string& path) {
    struct stat status {};
    return NotLirc(path, status).empty();
}

bool NamesLircDevice(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.rfind("lirc", 0) == 0 || IsLircDevice(path);
}

bool OpenLircDevice(int comIndex, const std::string& path, std::string& reason) {
    LircDevice& device = devices[comIndex];
    if (device.open) {
        CloseDevice(device);
    }
    std::string name = "COM" + std::to_string(comIndex + 1) + ": " + path;
    struct stat status {};
    std::string why = NotLirc(path, status);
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
        lircClock.lag = settings.lagMilliseconds * QuantaPerMillisecond;
        // Virtual time goes on from here without a jump, the lag behind the host.
        HoldClockForLag(true);
    }
    device.open = true;
    device.observed = CurrentTime();
    device.cursor = CurrentTime();
    if (device.canReceive) {
        AddWaitSource(device.fd, POLLIN, OnReceiverReady);
    }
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

void ResetLircDevices(const LircSettings& runSettings) {
    settings = runSettings;
}

// Light of a transmission that a signal or an error cut short is not sent.
void ReleaseLircDevices() {
    for (LircDevice& device : devices) {
        if (device.open) {
            CloseDevice(device);
        }
    }
}

EmitterChoice ChooseLircEmitters(int comIndex, uint32_t mask, int& emitterCount) {
    emitterCount = 0;
    LircDevice& device = devices[comIndex];
    if (!device.open) {
        return EmitterChoice::NotChoosable;
    }
    if (!device.canSend) {
        return EmitterChoice::CannotSend;
    }
    // The mask was set at the opening only where the driver takes one.
    if (!device.maskChanged) {
        return EmitterChoice::NotChoosable;
    }
    if ((mask & ~device.allEmitters) != 0) {
        emitterCount = __builtin_popcount(device.allEmitters);
        return EmitterChoice::TooFew;
    }
    return SetValue(device.fd, LircSetTransmitterMask, mask) ? EmitterChoice::Chosen
                                                             : EmitterChoice::Failed;
}

VirtualTime LircLag() {
    return lircClock.lag;
}

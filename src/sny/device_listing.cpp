/*
 * Describes each lirc device of the kernel as a few lines of text. The names come from the sysfs
 * class folder; for each one the links there lead to its rc device and driver, and the node under
 * /dev is opened to ask for its abilities. A detail that cannot be found is left out, and a node
 * that cannot be opened gets a line with the reason, so one bad device does not stop the listing.
 */
#include "sny/device_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/kernel_ir/lirc_system.h"

namespace {

const char* const LircClass = "/sys/class/lirc";
const char* const RcClass = "/sys/class/rc";
constexpr int MostEmitters = 32;

// The last part of the path a link leads to, "" when there is none.
std::string LinkedName(const std::string& path) {
    // realpath follows every link on the way, so the last part is the real folder's name: a device
    // link that ends in .../rc/rc0 gives "rc0".
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return "";
    }
    const char* slash = std::strrchr(resolved, '/');
    return slash == nullptr ? resolved : slash + 1;
}

// A file that is missing or cannot be read gives "", which callers take as nothing to show.
std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// lirc0, lirc1, ... lirc10 in the order of their numbers.
std::vector<std::string> LircNames() {
    std::vector<std::string> names;
    // Without the class folder the list stays empty, and so does the whole listing.
    if (DIR* folder = opendir(LircClass); folder != nullptr) {
        while (const dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name.rfind("lirc", 0) == 0 && name.size() > 4) {
                names.push_back(name);
            }
        }
        closedir(folder);
    }
    // Shorter names go first, which puts lirc2 before lirc10; comparing the text alone would put
    // lirc10 first.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

// The input device's name the driver gave, such as "rc-loopback".
std::string InputName(const std::string& rc) {
    std::string folder = std::string(RcClass) + "/" + rc;
    if (DIR* entries = opendir(folder.c_str()); entries != nullptr) {
        std::string name;
        while (const dirent* entry = readdir(entries)) {
            // The first input entry with a name wins; the test for an empty name keeps later ones
            // from replacing it.
            if (name.empty() && std::strncmp(entry->d_name, "input", 5) == 0) {
                name = FirstLine(folder + "/" + entry->d_name + "/name");
            }
        }
        closedir(entries);
        return name;
    }
    return "";
}

// Owner, group and mode in the style of ls, with the type letter fixed to c for a character
// device. The mask 0400 moves right one bit per letter, so mode 0660 becomes "crw-rw----". An
// owner or group without an entry in the system's database appears as its number.
std::string Permissions(const struct stat& status) {
    const passwd* owner = getpwuid(status.st_uid);
    const group* members = getgrgid(status.st_gid);
    std::string mode = "c";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        mode += (status.st_mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
    }
    return std::string("owner ") +
           (owner != nullptr ? owner->pw_name : std::to_string(status.st_uid)) + ", group " +
           (members != nullptr ? members->gr_name : std::to_string(status.st_gid)) + ", mode " +
           mode;
}

// What the device can do for the program, from LIRC_GET_FEATURES; a transmitter mask that the
// driver refuses makes it answer with the number of its emitters and changes nothing.
std::string Abilities(int fd) {
    uint32_t features = 0;
    if (ioctl(fd, LircGetFeatures, &features) != 0) {
        return std::string("cannot say what it can do: ") + std::strerror(errno);
    }
    std::string text =
        (features & LircCanReceiveMode2) != 0 ? "receives raw light" : "cannot receive raw light";
    // Carrier and emitters matter only for sending, so a device that just receives is finished
    // here.
    if ((features & LircCanSendPulse) == 0) {
        return text + "; cannot send raw light";
    }
    text += "; sends raw light";
    if ((features & LircCanSetSendCarrier) != 0) {
        text += ", its carrier can be set";
    }
    if ((features & LircCanSetTransmitterMask) != 0) {
        uint32_t refused = ~0u;
        int emitters = ioctl(fd, LircSetTransmitterMask, &refused);
        // A failed call gives -1 and an accepted mask gives 0; neither is a count of emitters, so
        // the text then leaves them out.
        if (emitters > 0 && emitters < MostEmitters) {
            text += ", " + std::to_string(emitters) + (emitters == 1 ? " emitter" : " emitters") +
                    " (RODAZIRO_LIRC_EMITTERS)";
        }
    }
    return text;
}

std::string DeviceEntry(const std::string& name) {
    std::string node = "/dev/" + name;
    std::string rc = LinkedName(std::string(LircClass) + "/" + name + "/device");
    std::string driver = LinkedName(std::string(RcClass) + "/" + rc + "/device/driver");
    std::string label = InputName(rc);
    std::string text = node + ": " + rc + (driver.empty() ? "" : ", driver " + driver) +
                       (label.empty() ? "" : ", \"" + label + "\"") + "\n";
    struct stat status {};
    // sysfs can list a device that has no node yet. The status is also kept for the permission
    // message below.
    if (stat(node.c_str(), &status) != 0) {
        text += "    no device node: udev has not made " + node + "\n";
    } else if (int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        text += "    " + Abilities(fd) + "\n";
        close(fd);
    } else if (errno == EACCES || errno == EPERM) {
        // errno still belongs to the failed open, since nothing else has been called in between.
        text += "    no permission to open it: " + Permissions(status) +
                "; a member of its group may: sudo usermod -aG GROUP $USER, then log in again\n";
    } else {
        text += "    cannot open it: " + std::string(std::strerror(errno)) + "\n";
    }
    std::string decoders = FirstLine(std::string(RcClass) + "/" + rc + "/protocols");
    // An rc device without a protocols file, or with an empty one, gets no decoder line.
    if (!decoders.empty()) {
        text += "    kernel decoders ([on]): " + decoders + "\n";
    }
    return text;
}

}  // namespace

std::string KernelIrDeviceListing() {
    std::string text;
    for (const std::string& name : LircNames()) {
        text += DeviceEntry(name);
    }
    return text;
}

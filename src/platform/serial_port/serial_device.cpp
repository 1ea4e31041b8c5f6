#include "platform/serial_port/serial_device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ground/orderly_end.h"
#include "platform/ground/virtual_clock.h"
#include "platform/program.h"
#include "platform/serial_port/serial_system.h"
#include "platform/serial_port/timed_section.h"
#include "platform/uart_registers.h"

namespace {

constexpr uint8_t LineControlFraming = 0x3F;  // word length, stop bits, parity
constexpr uint8_t LineControlTwoStopBits = 0x04;
constexpr uint8_t LineControlParity = 0x08;
constexpr uint8_t LineControlEvenParity = 0x10;
constexpr uint8_t LineControlStickParity = 0x20;
constexpr uint8_t ModemStatusDataSetReady = 0x20;
constexpr uint8_t ModemStatusRingIndicator = 0x40;
constexpr uint8_t ModemStatusCarrierDetect = 0x80;
constexpr uint8_t ModemStatusLevelDeltas = 0x0B;  // CTS, DSR and DCD changed, four bits below
constexpr uint8_t ModemStatusRingEnded = 0x04;

constexpr uint32_t BiosDivisor = 12;  // 9,600 baud, for a port found at a speed no divisor gives

// The speeds termios can express, by the divisor that gives them.
struct StandardSpeed {
    uint32_t divisor;
    speed_t speed;
};
constexpr StandardSpeed StandardSpeeds[] = {
    {1, B115200}, {2, B57600}, {3, B38400},  {6, B19200}, {12, B9600}, {24, B4800},
    {48, B2400},  {64, B1800}, {96, B1200},  {192, B600}, {384, B300}, {576, B200},
    {768, B150},  {857, B134}, {1047, B110}, {1536, B75}, {2304, B50},
};

struct SerialDevice {
    bool open = false;
    int fd = -1;
    std::string name;  // "COM1: /dev/ttyS0", the start of every message about it
    termios found{};   // the settings as found, put back on release
    UartRegisterFile registers{};
    uint8_t modemStatus = 0;  // as last read, for the delta bits
    uint32_t appliedDivisor = 0;
    uint8_t appliedFraming = 0;
    bool breakOn = false;
    VirtualTime frameDuration = 0;
    VirtualTime lineFreeAt = 0;  // the end of the last frame queued
    bool failed = false;         // it stopped working: said, and nothing more goes to it
};

SerialDevice devices[4];

speed_t NearestSpeed(uint32_t divisor) {
    double baud = static_cast<double>(UartBaseBaud) / divisor;
    const StandardSpeed* nearest = &StandardSpeeds[0];
    for (const StandardSpeed& standard : StandardSpeeds) {
        double distance = std::abs(static_cast<double>(UartBaseBaud) / standard.divisor - baud);
        if (distance < std::abs(static_cast<double>(UartBaseBaud) / nearest->divisor - baud)) {
            nearest = &standard;
        }
    }
    return nearest->speed;
}

uint32_t DivisorOf(speed_t speed) {
    for (const StandardSpeed& standard : StandardSpeeds) {
        if (standard.speed == speed) {
            return standard.divisor;
        }
    }
    return BiosDivisor;
}

uint8_t FramingOf(const termios& settings) {
    tcflag_t flags = settings.c_cflag;
    uint8_t framing = 0;
    switch (flags & CSIZE) {
        case CS5:
            framing = 0;
            break;
        case CS6:
            framing = 1;
            break;
        case CS7:
            framing = 2;
            break;
        default:
            framing = 3;
            break;
    }
    if ((flags & CSTOPB) != 0) {
        framing |= LineControlTwoStopBits;
    }
    if ((flags & PARENB) != 0) {
        framing |= LineControlParity;
        if ((flags & PARODD) == 0) {
            framing |= LineControlEvenParity;
        }
        if ((flags & CMSPAR) != 0) {
            framing |= LineControlStickParity;
        }
    }
    return framing;
}

// Frame length in half bits: start bit, data bits, parity, and 1, 1.5 or 2 stop bits.
int FrameHalfBits(uint8_t framing) {
    int dataBits = 5 + (framing & 3);
    int parityBits = (framing & LineControlParity) != 0 ? 1 : 0;
    int stopHalfBits = (framing & LineControlTwoStopBits) == 0 ? 2 : (dataBits == 5 ? 3 : 4);
    return 2 * (1 + dataBits + parityBits) + stopHalfBits;
}

VirtualTime FrameDuration(uint32_t divisor, uint8_t framing) {
    __int128 quanta = static_cast<__int128>(divisor) * FrameHalfBits(framing) * QuantaPerSecond;
    return static_cast<VirtualTime>((quanta + UartBaseBaud) / (2 * UartBaseBaud));
}

// The port stopped working (hung up, unplugged): said once, and the run ends, so that nothing
// more is sent to it and the user is not told that it was.
void FailDevice(SerialDevice& device, const char* action) {
    int error = errno;
    if (device.failed) {
        return;
    }
    device.failed = true;
    EndForPortFailure(device.name + ": " + action + " failed: " + std::strerror(error));
}

// Raw bytes at the speed and framing of the register images; no flow control, so that the
// receiver dropping CTS never stops the carrier, and no hang-up on close.
bool ApplyLineSettings(SerialDevice& device) {
    uint32_t divisor = UartDivisor(device.registers);
    uint8_t framing = device.registers.lineControl & LineControlFraming;
    termios settings = device.found;
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL | CREAD);
    constexpr tcflag_t WordSizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag |= CLOCAL | WordSizes[framing & 3];
    if ((framing & LineControlTwoStopBits) != 0) {
        settings.c_cflag |= CSTOPB;
    }
    if ((framing & LineControlParity) != 0) {
        settings.c_cflag |= PARENB;
        if ((framing & LineControlEvenParity) == 0) {
            settings.c_cflag |= PARODD;
        }
        if ((framing & LineControlStickParity) != 0) {
            settings.c_cflag |= CMSPAR;
        }
    }
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    speed_t speed = NearestSpeed(divisor);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (serialSystem.tcsetattr(device.fd, TCSADRAIN, &settings) != 0) {
        return false;
    }
    device.appliedDivisor = divisor;
    device.appliedFraming = framing;
    device.frameDuration = FrameDuration(divisor, framing);
    return true;
}

int LinesOf(uint8_t modemControl) {
    return ((modemControl & ModemControlDtr) != 0 ? TIOCM_DTR : 0) |
           ((modemControl & ModemControlRts) != 0 ? TIOCM_RTS : 0);
}

uint8_t ModemStatusOf(int lines) {
    return ((lines & TIOCM_CTS) != 0 ? ModemStatusClearToSend : 0) |
           ((lines & TIOCM_DSR) != 0 ? ModemStatusDataSetReady : 0) |
           ((lines & TIOCM_RNG) != 0 ? ModemStatusRingIndicator : 0) |
           ((lines & TIOCM_CAR) != 0 ? ModemStatusCarrierDetect : 0);
}

// The image is the truth for DTR and RTS: only the lines that change are switched, and the
// register is never read back from the kernel.
void WriteModemControl(SerialDevice& device, uint8_t value) {
    uint8_t changed = (device.registers.modemControl ^ value) & (ModemControlDtr | ModemControlRts);
    device.registers.modemControl = value & ModemControlBits;
    int dropped = LinesOf(changed & static_cast<uint8_t>(~value));
    int raised = LinesOf(changed & value);
    if (dropped != 0 && serialSystem.ioctl(device.fd, TIOCMBIC, &dropped) != 0) {
        FailDevice(device, "switching the modem lines");
        return;
    }
    if (raised != 0 && serialSystem.ioctl(device.fd, TIOCMBIS, &raised) != 0) {
        FailDevice(device, "switching the modem lines");
    }
}

void WriteLineControl(SerialDevice& device, uint8_t value) {
    device.registers.lineControl = value;
    bool settingsApplied = false;
    if ((value & LineControlDivisorLatch) == 0 &&
        (UartDivisor(device.registers) != device.appliedDivisor ||
         (value & LineControlFraming) != device.appliedFraming)) {
        if (!ApplyLineSettings(device)) {
            FailDevice(device, "changing the line settings");
            return;
        }
        settingsApplied = true;
    }
    // Setting the line drops a break, so the break comes after it; and only once the output
    // queue is empty, so that it cuts no byte short.
    bool breakWanted = (value & LineControlBreak) != 0;
    if (breakWanted == device.breakOn && !(settingsApplied && breakWanted)) {
        return;
    }
    device.breakOn = breakWanted;
    serialSystem.tcdrain(device.fd);
    if (serialSystem.ioctl(device.fd, breakWanted ? TIOCSBRK : TIOCCBRK, nullptr) != 0) {
        FailDevice(device, "switching the break");
    }
}

// The kernel does not show when the UART can take a byte, so the holding register is kept here
// on the tick clock: a byte starts shifting out once the frame before it is through.
void SendByte(SerialDevice& device, uint8_t value) {
    VirtualTime now = CurrentTime();
    device.lineFreeAt = std::max(now, device.lineFreeAt) + device.frameDuration;
    if (serialSystem.write(device.fd, &value, 1) != 1) {
        FailDevice(device, "sending a byte");
    }
}

uint8_t ReadLineStatus(const SerialDevice& device) {
    VirtualTime now = CurrentTime();
    uint8_t status = 0;
    if (now >= device.lineFreeAt - device.frameDuration) {
        status |= LineStatusHoldingEmpty;
    }
    if (now >= device.lineFreeAt) {
        status |= LineStatusTransmitterEmpty;
    }
    return status;
}

uint8_t ReadModemStatus(SerialDevice& device) {
    int lines = 0;
    if (serialSystem.ioctl(device.fd, TIOCMGET, &lines) != 0) {
        FailDevice(device, "reading the modem lines");
        return 0;
    }
    uint8_t status = ModemStatusOf(lines);
    uint8_t changed = status ^ device.modemStatus;
    uint8_t deltas = (changed >> 4) & ModemStatusLevelDeltas;
    if ((device.modemStatus & ~status & ModemStatusRingIndicator) != 0) {
        deltas |= ModemStatusRingEnded;
    }
    device.modemStatus = status;
    return status | deltas;
}

// The group that may open the device, where its permissions give one; else the usual one.
std::string GroupOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) && status.st_gid != 0 &&
        (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        if (const group* owner = getgrgid(status.st_gid); owner != nullptr) {
            return owner->gr_name;
        }
    }
    return "dialout";
}

std::string OpenFailure(int error, int comIndex, const std::string& path) {
    switch (error) {
        case ENOENT:
            return "no such file; RODAZIRO_COM" + std::to_string(comIndex + 1) +
                   " must name the serial device, such as /dev/ttyS" + std::to_string(comIndex);
        case EACCES:
        case EPERM: {
            std::string group = GroupOf(path);
            return "permission denied; serial ports belong to the group '" + group +
                   "': sudo usermod -aG " + group + " $USER, then log in again";
        }
        case ENXIO:
        case ENODEV:
            return "no device behind this name";
        default:
            return std::string("cannot open it: ") + std::strerror(error);
    }
}

// The path with its links resolved, as the kernel names the device.
std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// The kernel's name of the tty, such as ttyS0.
std::string TtyName(const std::string& path) {
    std::string device = ResolvedPath(path);
    return device.substr(device.rfind('/') + 1);
}

// The serial core keeps a slot for every standard port; its type is 0 when no UART answered.
bool SlotWithoutUart(const std::string& path) {
    std::string attribute = "/sys/class/tty/" + TtyName(path) + "/type";
    char text[16];
    ssize_t length = serialSystem.readText(attribute.c_str(), text, sizeof text - 1);
    if (length <= 0) {
        return false;  // not a port of the serial core: the modem lines will tell
    }
    text[length] = '\0';
    return std::strtol(text, nullptr, 10) == 0;
}

const char* const NoUart = "no UART in this slot: the kernel found no serial controller there";

// Why an open tty is no IR port, or nothing.
std::string Unusable(int fd, const std::string& path, termios& found, int& lines) {
    if (serialSystem.tcgetattr(fd, &found) != 0) {
        int error = errno;
        if (error == ENOTTY) {
            return "not a tty, so no serial port";
        }
        // The serial core opens a slot without a UART but fails every call on it with EIO.
        if (SlotWithoutUart(path)) {
            return NoUart;
        }
        return std::string("reading its settings failed: ") + std::strerror(error);
    }
    if (SlotWithoutUart(path)) {
        return NoUart;
    }
    if (serialSystem.ioctl(fd, TIOCMGET, &lines) != 0) {
        switch (errno) {
            case EIO:
                return NoUart;
            case ENOTTY:
            case EINVAL:
                return "no modem lines: a pseudo-terminal or another tty without RTS and CTS, "
                       "not a serial port";
            default:
                return std::string("reading the modem lines failed: ") + std::strerror(errno);
        }
    }
    return "";
}

// A port held by another program is refused: two programs switching the same lines would garble
// each other's messages. The holder is named where the system shows it.
std::string HeldReason(const std::string& path) {
    std::string text = "held by another program, which has it open exclusively";
    pid_t holder = serialSystem.processHolding(path.c_str());
    if (holder <= 0) {
        return text + "; fuser -v " + path + " shows which";
    }
    std::string process = std::to_string(holder);
    char command[64];
    ssize_t length =
        serialSystem.readText(("/proc/" + process + "/comm").c_str(), command, sizeof command - 1);
    while (length > 0 && (command[length - 1] == '\n' || command[length - 1] == '\0')) {
        --length;
    }
    if (length > 0) {
        process += " " + std::string(command, static_cast<size_t>(length));
    }
    return text + " (process " + process + ")";
}

// TIOCEXCL keeps every later open out while the program runs. Root may open a port that another
// program holds exclusively, so the flag is asked first and such a port refused all the same.
std::string ClaimExclusively(int fd, const std::string& path) {
    int exclusive = 0;
    if (serialSystem.ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        return HeldReason(path);
    }
    if (serialSystem.ioctl(fd, TIOCEXCL, nullptr) != 0) {
        return std::string("opening it exclusively failed: ") + std::strerror(errno);
    }
    return "";
}

// Whether a list of tty names (or the kernel's command line, with its console=NAME,OPTIONS
// words) holds this one.
bool ListsTty(const std::string& text, const std::string& tty) {
    const std::string consoleOption = "console=";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
        std::string word = text.substr(start, end - start);
        if (word.rfind(consoleOption, 0) == 0) {
            word = word.substr(consoleOption.size());
            word = word.substr(0, word.find(','));
        }
        if (word == tty) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string ReadSystemText(const char* path) {
    char text[4096];
    ssize_t length = serialSystem.readText(path, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
}

// Where the device is the system console, the kernel writes its messages to the same line; on
// TxD they become light, and they may come in the middle of a message.
void WarnIfSystemConsole(const std::string& name, const std::string& path) {
    std::string tty = TtyName(path);
    std::string evidence;
    if (path == "/dev/console" || ResolvedPath(path) == "/dev/console") {
        evidence = "it is /dev/console";
    } else if (ListsTty(ReadSystemText("/proc/cmdline"), tty)) {
        evidence = "console=" + tty + " on the kernel's command line";
    } else if (ListsTty(ReadSystemText("/sys/class/tty/console/active"), tty)) {
        evidence = "/sys/class/tty/console/active lists " + tty;
    } else {
        return;
    }
    std::string text = name + ": this is the system console (" + evidence +
                       "): the kernel writes its messages to it too, in the middle of the "
                       "program's signals";
    ReportProblem(text.c_str());
}

void CloseDevice(SerialDevice& device) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    serialSystem.ioctl(device.fd, TIOCMBIC, &lines);
    serialSystem.ioctl(device.fd, TIOCCBRK, nullptr);
    serialSystem.tcsetattr(device.fd, TCSADRAIN, &device.found);
    serialSystem.ioctl(device.fd, TIOCNXCL, nullptr);
    serialSystem.close(device.fd);
    device = SerialDevice{};
}

}  // namespace

bool OpenSerialDevice(int comIndex, const std::string& path, std::string& reason) {
    SerialDevice& device = devices[comIndex];
    if (device.open) {
        CloseDevice(device);
    }
    std::string name = "COM" + std::to_string(comIndex + 1) + ": " + path;
    int fd = serialSystem.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        reason =
            name + ": " + (error == EBUSY ? HeldReason(path) : OpenFailure(error, comIndex, path));
        return false;
    }
    termios found{};
    int lines = 0;
    std::string why = Unusable(fd, path, found, lines);
    if (why.empty()) {
        why = ClaimExclusively(fd, path);
    }
    if (!why.empty()) {
        serialSystem.close(fd);
        reason = name + ": " + why;
        return false;
    }

    device.fd = fd;
    device.name = name;
    device.found = found;
    uint32_t divisor = DivisorOf(cfgetospeed(&found));
    device.registers.divisorLow = static_cast<uint8_t>(divisor & 0xFF);
    device.registers.divisorHigh = static_cast<uint8_t>(divisor >> 8);
    device.registers.lineControl = FramingOf(found);
    device.modemStatus = ModemStatusOf(lines);
    if (!ApplyLineSettings(device)) {
        reason = name + ": setting the line failed: " + std::strerror(errno);
        serialSystem.ioctl(fd, TIOCNXCL, nullptr);
        serialSystem.close(fd);
        device = SerialDevice{};
        return false;
    }
    // Opening raised DTR and RTS. Until the first write of the MCR nothing tells which level
    // is off for the transmitter, so both drop: a transmitter fed from DTR, one lit by RTS and
    // an LED between RTS and TxD all stay dark.
    int dropped = TIOCM_DTR | TIOCM_RTS;
    if (serialSystem.ioctl(fd, TIOCMBIC, &dropped) != 0) {
        reason = name + ": switching the modem lines failed: " + std::strerror(errno);
        serialSystem.tcsetattr(fd, TCSADRAIN, &found);
        serialSystem.ioctl(fd, TIOCNXCL, nullptr);
        serialSystem.close(fd);
        device = SerialDevice{};
        return false;
    }
    device.registers.modemControl = 0;  // the lines as they are now
    device.open = true;
    WarnIfSystemConsole(name, path);
    return true;
}

uint8_t SerialDeviceRead(int comIndex, int offset) {
    SerialDevice& device = devices[comIndex];
    if (device.failed) {
        return 0;  // no line, no light
    }
    ReviewTimedSection();
    uint8_t value = 0;
    if (ReadUartRegister(device.registers, offset, value)) {
        return value;
    }
    return offset == RegisterLineStatus ? ReadLineStatus(device) : ReadModemStatus(device);
}

void SerialDeviceWrite(int comIndex, int offset, uint8_t value) {
    SerialDevice& device = devices[comIndex];
    if (device.failed) {
        return;
    }
    ReviewTimedSection();
    if (WriteUartRegister(device.registers, offset, value)) {
        return;
    }
    switch (offset) {
        case RegisterData:
            SendByte(device, value);
            break;
        case RegisterLineControl:
            WriteLineControl(device, value);
            break;
        case RegisterModemControl:
            WriteModemControl(device, value);
            break;
    }
}

void ReleaseSerialDevices() {
    EndTimedSections();
    for (SerialDevice& device : devices) {
        if (device.open) {
            CloseDevice(device);
        }
    }
}

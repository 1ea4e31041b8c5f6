// The guest side of the tests on rc-loopback: what the kernel made of the light the program sent,
// read on a second descriptor of the same device, and the keys a key-code file should give.
//
//   lirc_probe expect FILE.sny                 hotkey, protocol and scancode of every key line
//   lirc_probe scancodes DEVICE SECONDS        the kernel's decoded frames (LIRC_MODE_SCANCODE)
//   lirc_probe mode2 DEVICE SECONDS            the raw light (LIRC_MODE_MODE2) as pulse/space text
//   lirc_probe send DEVICE PROTOCOL SCANCODE   one frame by the kernel's own encoder
//   lirc_probe check EXPECTED DECODED FRAMES PERIOD_US [held]
//                                              every expected key decoded FRAMES times in order
//                                              and nothing else; with held, the kernel took
//                                              each key's frames for one held key (all but the
//                                              first flagged as repeats, which needs a keymap
//                                              that maps them); the spacings' error against
//                                              PERIOD_US is reported
//
// Protocols are named as the kernel names them: SONY12, SONY15, SONY20.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lirc_scancodes.h"

namespace {

constexpr int CommandBits = 7;

// Air order is least significant bit first: command, device, extension. The kernel's scancode is
// device << 16 | extension << 8 | command.
uint32_t FieldOf(const std::string& bits, int first, int count) {
    uint32_t value = 0;
    for (int index = 0; index < count; ++index) {
        if (bits[first + index] == '1') {
            value |= 1u << index;
        }
    }
    return value;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "lirc_probe: %s\n", text.c_str());
    return 2;
}

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Hotkeys as the keypad gives them: a digit name its digit, "10" 0, every other key the next
// letter from a.
int Expect(const char* path) {
    std::ifstream file(path);
    if (!file) {
        return Fail(std::string("cannot read ") + path);
    }
    std::string line;
    char letter = 'a';
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string bits = line.substr(0, colon);
        std::string name = line.substr(colon + 1);
        if (bits.find_first_not_of("01") != std::string::npos) {
            continue;
        }
        const SonyProtocol* protocol = nullptr;
        for (const SonyProtocol& candidate : SonyProtocols) {
            if (static_cast<int>(bits.size()) == candidate.bits) {
                protocol = &candidate;
            }
        }
        if (protocol == nullptr) {
            continue;
        }
        char hotkey = 0;
        if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
            hotkey = name[0];
        } else if (name == "10") {
            hotkey = '0';
        } else {
            hotkey = letter;
            letter = letter == 'z' ? 'A' : static_cast<char>(letter + 1);
        }
        uint32_t command = FieldOf(bits, 0, CommandBits);
        uint32_t device = FieldOf(bits, CommandBits, protocol->deviceBits);
        uint32_t extension =
            FieldOf(bits, CommandBits + protocol->deviceBits, protocol->extensionBits);
        std::printf("%c %s 0x%x %s\n", hotkey, protocol->name,
                    device << 16 | extension << 8 | command, name.c_str());
    }
    return 0;
}

int OpenInMode(const char* path, int access, unsigned long request, uint32_t mode) {
    int fd = open(path, access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail(std::string(path) + ": " + std::strerror(errno));
        return -1;
    }
    if (ioctl(fd, request, &mode) != 0) {
        Fail(std::string(path) + ": setting the mode failed: " + std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Reads records of `size` bytes for the given time, handing each to `take`.
template <typename Take>
void ReadFor(int fd, double seconds, size_t size, Take take) {
    int64_t end = MonotonicNanoseconds() + static_cast<int64_t>(seconds * 1e9);
    std::vector<unsigned char> buffer(size * 64);
    for (;;) {
        int64_t left = end - MonotonicNanoseconds();
        if (left <= 0) {
            return;
        }
        pollfd request{fd, POLLIN, 0};
        poll(&request, 1, static_cast<int>(left / 1000000) + 1);
        ssize_t length = read(fd, buffer.data(), buffer.size());
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(size) <= length;
             offset += static_cast<ssize_t>(size)) {
            take(buffer.data() + offset);
        }
    }
}

int Scancodes(const char* path, double seconds) {
    int fd = OpenInMode(path, O_RDONLY, LircSetReceiveMode, LircModeScancode);
    if (fd < 0) {
        return 2;
    }
    ReadFor(fd, seconds, sizeof(ScancodeRecord), [](const unsigned char* data) {
        ScancodeRecord record{};
        std::memcpy(&record, data, sizeof record);
        std::printf("%s 0x%llx %llu%s\n", ProtocolName(record.protocol),
                    static_cast<unsigned long long>(record.scancode),
                    static_cast<unsigned long long>(record.timestampNanoseconds),
                    (record.flags & ScancodeRepeatFlag) != 0 ? " repeat" : "");
        std::fflush(stdout);
    });
    close(fd);
    return 0;
}

int Mode2(const char* path, double seconds) {
    int fd = OpenInMode(path, O_RDONLY, LircSetReceiveMode, LircModeMode2);
    if (fd < 0) {
        return 2;
    }
    ReadFor(fd, seconds, sizeof(uint32_t), [](const unsigned char* data) {
        uint32_t sample = 0;
        std::memcpy(&sample, data, sizeof sample);
        uint32_t value = sample & LircSampleValueMask;
        switch (sample & LircSampleKindMask) {
            case LircSamplePulse:
                std::printf("pulse %u\n", value);
                break;
            case LircSampleSpace:
                std::printf("space %u\n", value);
                break;
            case LircSampleTimeout:
                std::printf("# timeout %u\n", value);
                break;
            case LircSampleOverflow:
                std::printf("# overflow\n");
                break;
            default:
                break;
        }
        std::fflush(stdout);
    });
    close(fd);
    return 0;
}

int Send(const char* path, const char* protocolName, const char* scancodeText) {
    const SonyProtocol* protocol = ProtocolNamed(protocolName);
    if (protocol == nullptr) {
        return Fail(std::string("no such protocol: ") + protocolName);
    }
    int fd = OpenInMode(path, O_WRONLY, LircSetSendMode, LircModeScancode);
    if (fd < 0) {
        return 2;
    }
    bool sent = SendScancode(fd, *protocol, std::strtoull(scancodeText, nullptr, 0));
    int error = errno;
    close(fd);
    if (!sent) {
        return Fail(std::string("sending failed: ") + std::strerror(error));
    }
    return 0;
}

struct Decoded {
    std::string protocol;
    std::string scancode;
    int64_t timestamp;
    bool repeat;
};

int Check(const char* expectedPath, const char* decodedPath, int frames, double periodMicroseconds,
          bool held) {
    std::ifstream expectedFile(expectedPath);
    std::ifstream decodedFile(decodedPath);
    if (!expectedFile || !decodedFile) {
        return Fail("cannot read the expected or the decoded frames");
    }
    std::vector<Decoded> decoded;
    std::string line;
    while (std::getline(decodedFile, line)) {
        std::istringstream fields(line);
        Decoded frame{};
        std::string flag;
        if (fields >> frame.protocol >> frame.scancode >> frame.timestamp) {
            frame.repeat = fields >> flag && flag == "repeat";
            decoded.push_back(frame);
        }
    }
    size_t position = 0;
    std::vector<double> errors;
    double shortest = 0;
    int failures = 0;
    std::string previousProtocol;
    std::string previousScancode;
    while (std::getline(expectedFile, line)) {
        std::istringstream fields(line);
        std::string hotkey;
        std::string protocol;
        std::string scancode;
        std::string name;
        fields >> hotkey >> protocol >> scancode;
        std::getline(fields, name);
        for (int frame = 0; frame < frames; ++frame, ++position) {
            if (position >= decoded.size() || decoded[position].protocol != protocol ||
                decoded[position].scancode != scancode) {
                std::printf("FAIL key%s: frame %d is not %s %s\n", name.c_str(), frame + 1,
                            protocol.c_str(), scancode.c_str());
                ++failures;
                continue;
            }
            double spacing =
                frame == 0
                    ? 0
                    : (decoded[position].timestamp - decoded[position - 1].timestamp) / 1000.0;
            if (frame > 0) {
                errors.push_back(spacing > periodMicroseconds ? spacing - periodMicroseconds
                                                              : periodMicroseconds - spacing);
                shortest = errors.size() == 1 ? spacing : std::min(shortest, spacing);
            }
            // A key pressed again right after itself is the same key held, to the kernel: a
            // Sony frame has no toggle bit that could tell the two apart.
            bool again = frame == 0 && protocol == previousProtocol && scancode == previousScancode;
            if (held && !again && decoded[position].repeat != (frame > 0)) {
                std::printf(
                    "FAIL key%s: the kernel took frame %d (%.0f us after the one "
                    "before) for %s\n",
                    name.c_str(), frame + 1, spacing,
                    frame > 0 ? "a new key press, not a repeat" : "a repeat");
                ++failures;
            }
        }
        previousProtocol = protocol;
        previousScancode = scancode;
    }
    if (position < decoded.size()) {
        std::printf("FAIL %zu frames more than the keys give\n", decoded.size() - position);
        ++failures;
    }
    std::sort(errors.begin(), errors.end());
    double median = errors.empty() ? 0 : errors[errors.size() / 2];
    double p95 = errors.empty() ? 0 : errors[errors.size() * 95 / 100];
    std::printf(
        "%zu frames, spacing error median %.0f us, p95 %.0f us, worst %.0f us, shortest spacing "
        "%.0f us, %d failures\n",
        decoded.size(), median, p95, errors.empty() ? 0 : errors.back(), shortest, failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "expect" && argc == 3) {
        return Expect(argv[2]);
    }
    if (command == "scancodes" && argc == 4) {
        return Scancodes(argv[2], std::atof(argv[3]));
    }
    if (command == "mode2" && argc == 4) {
        return Mode2(argv[2], std::atof(argv[3]));
    }
    if (command == "send" && argc == 5) {
        return Send(argv[2], argv[3], argv[4]);
    }
    if (command == "check" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "held"))) {
        return Check(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]), argc == 7);
    }
    return Fail(
        "usage: lirc_probe expect FILE.sny | scancodes DEVICE SECONDS | mode2 DEVICE "
        "SECONDS | send DEVICE PROTOCOL SCANCODE | check EXPECTED DECODED FRAMES "
        "PERIOD_US [held]");
}

// Kernel IR devices under the register model, against a stand-in for the kernel: it shows the
// exact system calls, the failure paths and the ways drivers hand over what they receive, none of
// which rc-loopback can show. The light that falls on the stand-in's receiver is turned into
// MODE2 samples as the kernel's lirc code does it: a space before each pulse, a timeout report
// after the last, and after a timeout the next space counted from the last pulse's end up to the
// moment the sample is processed.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "common/pulse_table.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/ground/wait_system.h"
#include "platform/io_ports.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/kernel_ir/lirc_system.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "pulse/capture.h"
#include "pulse/recorded_light.h"
#include "pulse/transmit.h"
#include "sony/sony_decoder.h"
#include "sony/sony_encoder.h"
#include "support/environment_setting.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

constexpr int FakeFd = 9;                 // /dev/lirc0, where the light falls
constexpr int SecondFakeFd = 10;          // /dev/lirc1, a receiver that sees darkness
constexpr int64_t Millisecond = 1000000;  // nanoseconds
constexpr int64_t Microsecond = 1000;
constexpr uint16_t ModemStatusPort = 0x3F8 + 6;
constexpr uint32_t FoundTimeout = 125000;
constexpr int FakeEmitters = 2;
constexpr uint32_t AllFeatures = LircCanReceiveMode2 | LircCanSendPulse | LircCanSetSendCarrier |
                                 LircCanSetTransmitterMask | LircCanSetReceiveTimeout;

// How a driver hands over what its receiver saw.
enum class Delivery {
    Live,          // each sample at its edge, as a GPIO receiver does
    Pieces,        // in packets every 8 ms, as USB receivers do
    AfterTimeout,  // the whole message once the receive timeout has passed
    LatePieces,    // the first 3 ms at once, the rest 80 ms late: within the lag
    TooLate,       // the first 3 ms at once, the rest 150 ms late: later than the lag allows
};

// How a device's receiver sees what the device sends.
enum class Echo {
    None,
    Live,         // a receiver that sees its own LED
    AfterReturn,  // all of it 3 ms after the write returns, closed by a timeout
    AtWrite,      // rc-loopback: all of it, and its timeout, when the write begins
};

struct PendingSample {
    int64_t at;  // host nanoseconds
    uint32_t sample;
};

struct WrittenLight {
    int64_t start;
    std::vector<uint32_t> values;
    uint32_t carrier;
};

// The kernel as far as a kernel IR device sees it.
struct FakeKernel {
    std::vector<std::string> calls;
    std::map<std::string, int> failures;  // a call whose text starts with the key fails so
    bool exists = true;
    bool characterDevice = true;
    std::string deviceClass = "lirc";
    uint32_t features = AllFeatures;
    int64_t now = 5000 * Millisecond;   // host clock; every reading moves it on by a microsecond
    std::deque<PendingSample> pending;  // in time order
    std::vector<WrittenLight> writes;
    std::vector<std::vector<int>> polls;  // the descriptors each wait watched
    uint32_t timeout = FoundTimeout;
    uint32_t timeoutStep = 1;  // a driver that takes the timeout in steps rounds it up to one
    uint32_t timeoutReports = 0;
    uint32_t carrier = 36000;
    uint32_t mask = 1;
    bool anyMask = false;  // a driver that takes any mask without a word
    int openDescriptors = 0;
    int64_t writeOverrun = 4 * Millisecond;  // a write returns this long after its light
    Echo echo = Echo::None;                  // how the receiver sees the device's own light
    // The receiver's state as the kernel's lirc code keeps it.
    int64_t lastPulseEnd = -1;
    bool gap = false;
    int64_t gapStart = 0;
    uint32_t gapDuration = 0;
};

FakeKernel fake;

bool Record(const std::string& text) {
    fake.calls.push_back(text);
    for (const auto& [prefix, error] : fake.failures) {
        if (text.rfind(prefix, 0) == 0) {
            errno = error;
            return true;
        }
    }
    return false;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

const std::map<unsigned long, std::string> IoctlNames = {
    {LircGetFeatures, "LIRC_GET_FEATURES"},
    {LircSetSendMode, "LIRC_SET_SEND_MODE"},
    {LircSetReceiveMode, "LIRC_SET_REC_MODE"},
    {LircSetSendCarrier, "LIRC_SET_SEND_CARRIER"},
    {LircSetTransmitterMask, "LIRC_SET_TRANSMITTER_MASK"},
    {LircSetReceiveTimeout, "LIRC_SET_REC_TIMEOUT"},
    {LircSetReceiveTimeoutReports, "LIRC_SET_REC_TIMEOUT_REPORTS"},
    {LircGetReceiveTimeout, "LIRC_GET_REC_TIMEOUT"},
};

int FakeOpen(const char* path, int flags) {
    std::string access = (flags & O_ACCMODE) == O_RDWR     ? "O_RDWR"
                         : (flags & O_ACCMODE) == O_RDONLY ? "O_RDONLY"
                                                           : "O_WRONLY";
    std::string text = std::string("open ") + path + " " + access;
    if ((flags & ~O_ACCMODE) == (O_CLOEXEC | O_NONBLOCK)) {
        text += "|O_CLOEXEC|O_NONBLOCK";
    } else {
        text += " and flags " + std::to_string(flags & ~O_ACCMODE);
    }
    if (Record(text)) {
        return -1;
    }
    ++fake.openDescriptors;
    return std::string(path) == "/dev/lirc1" ? SecondFakeFd : FakeFd;
}

int FakeClose(int fd) {
    EXPECT_TRUE(fd == FakeFd || fd == SecondFakeFd) << fd;
    Record("close");
    --fake.openDescriptors;
    return 0;
}

int FakeIoctl(int fd, unsigned long request, uint32_t* argument) {
    EXPECT_TRUE(fd == FakeFd || fd == SecondFakeFd) << fd;
    auto name = IoctlNames.find(request);
    if (name == IoctlNames.end()) {
        Record("ioctl " + Hex(static_cast<uint32_t>(request)));
        errno = ENOTTY;
        return -1;
    }
    bool reads = request == LircGetFeatures || request == LircGetReceiveTimeout;
    if (Record("ioctl " + name->second + (reads ? "" : " " + std::to_string(*argument)))) {
        return -1;
    }
    switch (request) {
        case LircGetFeatures:
            *argument = fake.features;
            return 0;
        case LircGetReceiveTimeout:
            *argument = fake.timeout;
            return 0;
        case LircSetReceiveTimeout:
            fake.timeout = (*argument + fake.timeoutStep - 1) / fake.timeoutStep * fake.timeoutStep;
            return 0;
        case LircSetReceiveTimeoutReports:
            fake.timeoutReports = *argument;
            return 0;
        case LircSetSendCarrier:
            fake.carrier = *argument;
            return 0;
        case LircSetTransmitterMask:
            if (!fake.anyMask && (*argument == 0 || *argument >= 1u << FakeEmitters)) {
                return FakeEmitters;  // as drivers answer a mask they cannot take
            }
            fake.mask = *argument;
            return 0;
        default:
            return 0;
    }
}

// The kernel's lirc code: the samples of light that falls on the receiver from `start` on
// (marks and spaces in microseconds, mark first), each processed at the moment `processed`
// gives for the edge that ends it.
template <typename Processed>
void FallOnReceiver(int64_t start, const std::vector<uint32_t>& light, Processed processed) {
    std::vector<PendingSample> samples;
    int64_t edge = start;
    for (size_t index = 0; index < light.size(); ++index) {
        bool pulse = index % 2 == 0;
        if (pulse) {
            int64_t at = processed(edge);
            if (fake.gap) {
                uint64_t silence = fake.gapDuration + (at - fake.gapStart) / Microsecond;
                samples.push_back({at, LircSampleSpace | static_cast<uint32_t>(std::min<uint64_t>(
                                                             silence, 0xFFFFFF))});
                fake.gap = false;
            } else if (fake.lastPulseEnd >= 0) {
                samples.push_back(
                    {at, LircSampleSpace |
                             static_cast<uint32_t>((edge - fake.lastPulseEnd) / Microsecond)});
            }
        }
        edge += static_cast<int64_t>(light[index]) * Microsecond;
        if (pulse) {
            samples.push_back({processed(edge), LircSamplePulse | light[index]});
            fake.lastPulseEnd = edge;
        } else if (index + 1 < light.size()) {
            // The space is reported with the pulse after it.
        }
    }
    int64_t timeoutAt = processed(edge + static_cast<int64_t>(fake.timeout) * Microsecond);
    if (fake.timeoutReports != 0) {
        samples.push_back({timeoutAt, LircSampleTimeout | fake.timeout});
    }
    fake.gap = true;
    fake.gapStart = timeoutAt;
    fake.gapDuration = fake.timeout;
    // A device hands its samples over in the order they came, a late one holding up those after.
    for (PendingSample sample : samples) {
        if (!fake.pending.empty()) {
            sample.at = std::max(sample.at, fake.pending.back().at);
        }
        fake.pending.push_back(sample);
    }
}

void FallOnReceiver(int64_t start, const std::vector<uint32_t>& light, Delivery delivery) {
    int64_t messageEnd = start;
    for (uint32_t value : light) {
        messageEnd += static_cast<int64_t>(value) * Microsecond;
    }
    int64_t timeoutEnd = messageEnd + static_cast<int64_t>(fake.timeout) * Microsecond;
    FallOnReceiver(start, light, [&](int64_t edge) {
        switch (delivery) {
            case Delivery::Live:
                return edge;
            case Delivery::Pieces:
                return (edge / (8 * Millisecond) + 1) * (8 * Millisecond);
            case Delivery::AfterTimeout:
                return timeoutEnd;
            case Delivery::LatePieces:
                return edge < start + 3 * Millisecond ? edge : edge + 80 * Millisecond;
            case Delivery::TooLate:
                return edge < start + 3 * Millisecond ? edge : edge + 150 * Millisecond;
        }
        return edge;
    });
}

ssize_t FakeRead(int fd, void* data, size_t size) {
    EXPECT_TRUE(fd == FakeFd || fd == SecondFakeFd) << fd;
    if (Record("read")) {
        return -1;
    }
    fake.calls.pop_back();  // reads are too many to list; failures are what matters of them
    size_t count = 0;
    if (fd != FakeFd) {
        errno = EAGAIN;  // the second device's receiver sees darkness
        return -1;
    }
    auto* samples = static_cast<uint32_t*>(data);
    while (count < size / sizeof(uint32_t) && !fake.pending.empty() &&
           fake.pending.front().at <= fake.now) {
        samples[count++] = fake.pending.front().sample;
        fake.pending.pop_front();
    }
    if (count == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(count * sizeof(uint32_t));
}

ssize_t FakeWrite(int fd, const void* data, size_t size) {
    EXPECT_TRUE(fd == FakeFd || fd == SecondFakeFd) << fd;
    const auto* values = static_cast<const uint32_t*>(data);
    std::vector<uint32_t> light(values, values + size / sizeof(uint32_t));
    int64_t total = 0;
    for (uint32_t value : light) {
        total += value;
    }
    if (Record("write " + std::to_string(light.size()) + " values")) {
        return -1;
    }
    // The kernel refuses what the device cannot send, and sends the rest before it returns.
    if (light.size() % 2 == 0 || light.size() > LircMostValuesPerWrite ||
        total > LircMostMicrosecondsPerWrite ||
        std::find(light.begin(), light.end(), 0u) != light.end()) {
        errno = EINVAL;
        return -1;
    }
    int64_t start = fake.now;
    fake.writes.push_back({start, light, fake.carrier});
    fake.now += total * Microsecond + fake.writeOverrun;
    int64_t batch = fake.now + 3 * Millisecond;
    if (fake.echo == Echo::Live) {
        FallOnReceiver(start, light, Delivery::Live);
    } else if (fake.echo == Echo::AfterReturn) {
        FallOnReceiver(start, light, [batch](int64_t) { return batch; });
    } else if (fake.echo == Echo::AtWrite) {
        FallOnReceiver(start, light, [start](int64_t) { return start; });
    }
    return static_cast<ssize_t>(size);
}

int FakeStat(const char* path, struct stat* status) {
    if (Record(std::string("stat ") + path)) {
        return -1;
    }
    if (!fake.exists) {
        errno = ENOENT;
        return -1;
    }
    *status = {};
    status->st_mode = (fake.characterDevice ? S_IFCHR : S_IFREG) | 0660;
    status->st_rdev = makedev(251, 0);
    return 0;
}

ssize_t FakeReadLink(const char* path, char* target, size_t capacity) {
    if (Record(std::string("readlink ") + path)) {
        return -1;
    }
    std::string link = "../../../../class/" + fake.deviceClass;
    size_t length = std::min(capacity, link.size());
    std::memcpy(target, link.data(), length);
    return static_cast<ssize_t>(length);
}

int64_t FakeMonotonicNanoseconds() {
    fake.now += Microsecond;
    return fake.now;
}

// The one wait as the kernel would end it: an output is ready at once; the device's descriptor
// when its next sample has come, the host clock moved on to it, or else at the timeout.
int FakePoll(pollfd* descriptors, nfds_t count, const timespec* timeout, const sigset_t*) {
    int ready = 0;
    bool watchesDevice = false;
    fake.polls.emplace_back();
    for (nfds_t index = 0; index < count; ++index) {
        fake.polls.back().push_back(descriptors[index].fd);
        descriptors[index].revents = 0;
        if (descriptors[index].fd == FakeFd) {
            watchesDevice = (descriptors[index].events & POLLIN) != 0;
        } else {
            descriptors[index].revents = descriptors[index].events;
            ++ready;
        }
    }
    if (ready > 0) {
        return ready;
    }
    int64_t until = timeout == nullptr
                        ? std::numeric_limits<int64_t>::max()
                        : fake.now + timeout->tv_sec * 1000 * Millisecond + timeout->tv_nsec;
    bool sample = watchesDevice && !fake.pending.empty() && fake.pending.front().at <= until;
    if (sample) {
        until = std::max(fake.now, fake.pending.front().at);
    }
    if (until == std::numeric_limits<int64_t>::max()) {
        ADD_FAILURE() << "a wait for ever, with nothing to end it";
        return -1;
    }
    fake.now = std::max(fake.now, until);
    for (nfds_t index = 0; index < count && sample; ++index) {
        if (descriptors[index].fd == FakeFd) {
            descriptors[index].revents = POLLIN;
            ++ready;
        }
    }
    return ready;
}

constexpr LircSystemCalls FakeLircSystem = {
    FakeOpen, FakeClose, FakeIoctl, FakeRead, FakeWrite, FakeStat, FakeReadLink,
};
constexpr WaitSystemCalls FakeWaitSystem = {FakeMonotonicNanoseconds, FakePoll};

const std::vector<std::string> OpeningCalls = {
    "stat /dev/lirc0",
    "readlink /sys/dev/char/251:0/subsystem",
    "open /dev/lirc0 O_RDWR|O_CLOEXEC|O_NONBLOCK",
    "ioctl LIRC_GET_FEATURES",
    "ioctl LIRC_SET_REC_MODE 4",
    "ioctl LIRC_SET_REC_TIMEOUT_REPORTS 1",
    "ioctl LIRC_GET_REC_TIMEOUT",
    "ioctl LIRC_SET_REC_TIMEOUT 15000",
    "ioctl LIRC_GET_REC_TIMEOUT",
    "ioctl LIRC_SET_SEND_MODE 2",
    "ioctl LIRC_SET_TRANSMITTER_MASK 4294967295",
    "ioctl LIRC_SET_TRANSMITTER_MASK 3",
};

BitPattern PatternOf(const std::string& digits) {
    BitPattern bits{};
    for (size_t index = 0; index < digits.size(); ++index) {
        bits.bit[index + 1] = digits[index] == '1' ? 1 : 0;
    }
    return bits;
}

// A Sony frame's light in microseconds, mark first, as an ideal remote sends it.
std::vector<uint32_t> SonyLight(const std::string& digits) {
    std::vector<uint32_t> light = {2400};
    for (char digit : digits) {
        light.push_back(600);
        light.push_back(digit == '1' ? 1200 : 600);
    }
    return light;
}

std::string Digits(const BitPattern& bits, int count) {
    std::string digits;
    for (int index = 1; index <= count; ++index) {
        digits += bits.bit[index] != 0 ? '1' : '0';
    }
    return digits;
}

// One Sony frame and its final pause on the transmitter, as the keypad sends it.
void TransmitSony(const std::string& digits) {
    PulseTable table{};
    TickCount finalPause = 0;
    irSettings.bitCount = static_cast<int16_t>(digits.size());
    EncodeSonyMessage(PatternOf(digits), table, finalPause);
    TransmitPulseTrain(table, finalPause);
}

// What a capture of a remote's Sony frame holds, in microseconds as the ticks show them.
struct CaptureResult {
    TickCount silence;
    std::vector<int> elements;
    std::string bits;
};

CaptureResult CaptureFrame(int bitCount) {
    PulseTable captured{};
    CaptureResult result{};
    result.silence =
        CapturePulseTrain(captured, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, false);
    for (int position = 1; position <= PulseTableLength && captured.duration[position] != 0;
         ++position) {
        result.elements.push_back(
            static_cast<int>(std::lround(captured.duration[position] * 1e6 / TicksPerSecond)));
    }
    BitPattern bits{};
    double deviation = 1.0;
    irSettings.bitCount = static_cast<int16_t>(bitCount);
    if (result.silence > 0 && DecodeSonyMessage(captured, bits, deviation)) {
        result.bits = Digits(bits, bitCount);
    }
    return result;
}

class LircDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lircSystem = FakeLircSystem;
        waitSystem = FakeWaitSystem;
    }

    void TearDown() override {
        StopPlatform();
        lircSystem = kernelLircSystem;
        waitSystem = kernelWaitSystem;
    }

    // A fresh kernel and a fresh run with the device behind COM1, on virtual time; its emitters
    // those of a mask (0 for all).
    void Start(uint32_t emitterMask = 0) {
        StopPlatform();
        fake = FakeKernel();
        PlatformOptions options = TestOptions();
        options.clock = ClockKind::Paced;
        options.com[0] = {ComKind::Lirc, "/dev/lirc0"};
        options.lircEmitterMask = emitterMask;
        StartTestPlatform(options);
        ResetIrSettings();
    }

    // A fresh run with the device open at level 1, its receiver after a message and its timeout
    // report, as it always is between a remote's presses.
    void OpenAfterAMessage() {
        Start();
        testing::internal::CaptureStderr();
        OpenAtLevel(1);
        testing::internal::GetCapturedStderr();
        FallOnReceiver(fake.now, SonyLight("000000000000"), Delivery::Live);
        ASSERT_EQ(CaptureFrame(12).bits, "000000000000");
    }

    void OpenAtLevel(int level) {
        irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);
        ASSERT_TRUE(OpenIrPort(1));
        StartTickClock();
        fake.calls.clear();
    }

    // The host moment of a virtual time, as the device maps them: the program looks at the
    // moment that lies the lag behind the host clock.
    static int64_t HostOf(VirtualTime time) { return HostNanosecondsAt(time + LircLag()); }
};

TEST_F(LircDeviceTest, OpeningRecognisesTheDeviceInSysfsBeforeAnyIoctlAndSetsItUp) {
    Start();
    testing::internal::CaptureStderr();
    irSettings.transmitterMode = 0;
    ASSERT_TRUE(OpenIrPort(1));
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> opening(
        fake.calls.begin(), fake.calls.begin() + std::min(fake.calls.size(), OpeningCalls.size()));
    EXPECT_EQ(opening, OpeningCalls);
    EXPECT_EQ(fake.calls.size(), OpeningCalls.size()) << "registers of the opening make no calls";
    EXPECT_EQ(fake.timeout, 15000u);
    EXPECT_EQ(fake.timeoutReports, 1u);
    EXPECT_EQ(fake.mask, 3u) << "every emitter by default";
    EXPECT_NE(err.find("COM1: /dev/lirc0 is a kernel IR device"), std::string::npos) << err;
    EXPECT_NE(err.find("answer 1 to the receiver level question"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot"), std::string::npos) << err;
}

TEST_F(LircDeviceTest, ClosingRestoresEverySettingItChangedThatStillHoldsItsValue) {
    const struct {
        const char* what;
        uint32_t found;
        uint32_t step;
        uint32_t setMeanwhile;  // by another program during the run; 0 for nothing
        bool restored;          // the timeout set back to what was found
    } cases[] = {
        {"nobody else changed it", FoundTimeout, 1, 0, true},
        {"a driver that rounds it up to 4096 us", 30 * 4096, 4096, 0, true},
        {"another program set it during the run", FoundTimeout, 1, 50000, false},
        // Two runs that overlap: this one found the other's value, which the other, ending
        // first, set back to the device's own.
        {"an earlier run ended first", 15000, 1, FoundTimeout, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        fake.timeout = c.found;
        fake.timeoutStep = c.step;
        testing::internal::CaptureStderr();
        OpenAtLevel(1);
        testing::internal::GetCapturedStderr();
        TransmitSony("101010000001");
        ASSERT_EQ(fake.writes.size(), 1u);
        EXPECT_EQ(fake.writes[0].carrier, 40000u);
        if (c.setMeanwhile != 0) {
            fake.timeout = c.setMeanwhile;
        }
        uint32_t before = fake.timeout;
        CloseIrPort();
        fake.calls.clear();
        StopPlatform();
        std::vector<std::string> closing = {"ioctl LIRC_GET_REC_TIMEOUT"};
        if (c.restored) {
            closing.push_back("ioctl LIRC_SET_REC_TIMEOUT " + std::to_string(c.found));
        }
        // Nothing reads these back: they go to the kernel's defaults.
        closing.insert(closing.end(),
                       {"ioctl LIRC_SET_REC_TIMEOUT_REPORTS 0", "ioctl LIRC_SET_SEND_CARRIER 38000",
                        "ioctl LIRC_SET_TRANSMITTER_MASK 3", "close"});
        EXPECT_EQ(fake.calls, closing);
        EXPECT_EQ(fake.timeout, c.restored ? c.found : before);
        EXPECT_EQ(fake.openDescriptors, 0);
    }
}

TEST_F(LircDeviceTest, EmittersAreTheOnesTheSettingNamesAndAllOfThemAfterwards) {
    for (bool anyMask : {false, true}) {
        SCOPED_TRACE(anyMask ? "a driver that takes any mask" : "a driver with two emitters");
        Start(0b10);
        fake.anyMask = anyMask;
        testing::internal::CaptureStderr();
        OpenAtLevel(1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fake.mask, 2u);
        StopPlatform();
        EXPECT_EQ(fake.mask, anyMask ? ~0u : 3u) << "every emitter, as a device starts";
    }
}

struct OpenFailure {
    const char* what;
    void (*arrange)();
    const char* reason;  // the start of what stderr says after "COM1: /dev/lirc0: "
};

TEST_F(LircDeviceTest, EveryWayADeviceFailsGivesComErrorWithItsReason) {
    const OpenFailure failures[] = {
        {"missing", [] { fake.exists = false; }, "no such device; sny devices lists"},
        {"a plain file", [] { fake.characterDevice = false; },
         "not a kernel IR device: not a character"},
        {"a tty", [] { fake.deviceClass = "tty"; },
         "not a kernel IR device: its device class is 'tty'"},
        {"no permission", [] { fake.failures["open"] = EACCES; },
         "permission denied; kernel IR devices belong to the group"},
        {"busy", [] { fake.failures["open"] = EBUSY; }, "cannot open it: Device or resource busy"},
        {"no features", [] { fake.failures["ioctl LIRC_GET_FEATURES"] = ENOTTY; },
         "asking what it can do (LIRC_GET_FEATURES) failed"},
        {"scancodes only", [] { fake.features = LircModeScancode << 16; },
         "it can neither receive pulses and spaces"},
        {"neither mode accepted",
         [] {
             fake.failures["ioctl LIRC_SET_REC_MODE"] = EINVAL;
             fake.failures["ioctl LIRC_SET_SEND_MODE"] = EINVAL;
         },
         "it can neither receive"},
    };
    for (const OpenFailure& failure : failures) {
        SCOPED_TRACE(failure.what);
        Start();
        failure.arrange();
        testing::internal::CaptureStderr();
        irSettings.transmitterMode = 0;
        EXPECT_FALSE(OpenIrPort(1));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("rodaziro: COM1: /dev/lirc0: ") + failure.reason),
                  std::string::npos)
            << err;
        EXPECT_EQ(fake.openDescriptors, 0) << "nothing left open";
        EXPECT_EQ(fake.timeout, FoundTimeout) << "nothing left changed";
    }
}

TEST_F(LircDeviceTest, AnEmitterTheDeviceDoesNotHaveIsRefused) {
    Start(0b101);
    testing::internal::CaptureStderr();
    irSettings.transmitterMode = 0;
    EXPECT_FALSE(OpenIrPort(1));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("RODAZIRO_LIRC_EMITTERS names an emitter the device does not have: it has 2"),
        std::string::npos)
        << err;
    EXPECT_EQ(fake.openDescriptors, 0);
}

TEST_F(LircDeviceTest, AReadOnlyDeviceReceivesAndSaysItCannotSend) {
    Start();
    fake.failures["open /dev/lirc0 O_RDWR"] = EACCES;
    testing::internal::CaptureStderr();
    OpenAtLevel(1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("it cannot send, so transmissions go nowhere"), std::string::npos) << err;
    TransmitSony("101010000001");
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(LircDeviceTest, ASendOnlyDeviceSendsAndItsReceiverSeesDarkness) {
    Start();
    fake.features = LircCanSendPulse;
    testing::internal::CaptureStderr();
    OpenAtLevel(1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("it cannot receive, so the receiver sees darkness"), std::string::npos)
        << err;
    FallOnReceiver(fake.now, SonyLight("101010000001"), Delivery::Live);
    PulseTable captured{};
    EXPECT_EQ(CapturePulseTrain(captured, SonyMinPulse, SonyMaxPulse, TicksPerSecond / 10, false),
              0);
    TransmitSony("101010000001");
    EXPECT_EQ(fake.writes.size(), 1u);
}

// The simulated port's recording of the same transmissions, with the wiring of the level.
std::vector<RecordedFrame> SimulatedFrames(int level, const std::vector<std::string>& patterns) {
    PlatformOptions options = TestOptions();
    const TransmitterWiring wirings[] = {TransmitterWiring::Low, TransmitterWiring::High,
                                         TransmitterWiring::Led, TransmitterWiring::Led};
    options.transmitterWiring = wirings[level];
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);
    EXPECT_TRUE(OpenIrPort(1));
    StartTickClock();
    for (const std::string& digits : patterns) {
        TransmitSony(digits);
    }
    CloseIrPort();
    std::string recording = CapturedRecording();
    StopPlatform();
    return RecordedFrames(recording);
}

TEST_F(LircDeviceTest, WhatIsWrittenIsWhatTheSimulatedPortRecordsOnEveryLevel) {
    const std::vector<std::string> patterns = {"101010000001", "110100111000101",
                                               "00111110101110011100", "111111111111"};
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<RecordedFrame> simulated = SimulatedFrames(level, patterns);
        ASSERT_EQ(simulated.size(), patterns.size());
        Start();
        testing::internal::CaptureStderr();
        OpenAtLevel(level);
        testing::internal::GetCapturedStderr();
        for (const std::string& digits : patterns) {
            TransmitSony(digits);
        }
        CloseIrPort();
        ASSERT_EQ(fake.writes.size(), patterns.size());
        for (size_t frame = 0; frame < patterns.size(); ++frame) {
            const WrittenLight& written = fake.writes[frame];
            std::vector<int> values(written.values.begin(), written.values.end());
            EXPECT_EQ(values, simulated[frame].elements) << "frame " << frame;
            EXPECT_EQ(written.carrier, level < 2 ? 40000u : 38400u);
            if (level >= 2) {
                for (size_t index = 0; index < values.size(); index += 2) {
                    // 78.125 us a frame: a whole number of them, to the microsecond.
                    double frames = values[index] / 78.125;
                    EXPECT_NEAR(frames, std::round(frames), 1.0 / 78.125) << "mark " << index;
                }
            }
        }
        // The final pause keeps the frames on the 45 ms raster.
        for (size_t frame = 1; frame < fake.writes.size(); ++frame) {
            int64_t spacing = fake.writes[frame].start - fake.writes[frame - 1].start;
            EXPECT_NEAR(static_cast<double>(spacing), 45.0 * Millisecond, 0.05 * Millisecond)
                << "frame " << frame;
        }
    }
}

// A write that returns late (a driver that rounds its wait up, a program held up by the host)
// leaves the next frame worked out after its moment: it goes out at once, and the frames after it
// keep the raster from it instead of catching up, which would cut the pause a receiver needs
// between them. Once virtual time is ahead of the host again, a frame goes out at its own moment.
TEST_F(LircDeviceTest, AFrameThatGoesOutLateTakesTheRasterWithItUntilTheProgramIsAhead) {
    struct Case {
        const char* what;
        std::string digits;
        int64_t firstOverrun;
    };
    const Case cases[] = {
        {"12 bits, the first write 30 ms late", "101010000001", 30 * Millisecond},
        {"20 bits of ones, the first write 25 ms late", "11111111111111111111", 25 * Millisecond},
        {"15 bits, the first write 200 ms late", "110100111000101", 200 * Millisecond},
    };
    for (const Case& sent : cases) {
        SCOPED_TRACE(sent.what);
        Start();
        testing::internal::CaptureStderr();
        OpenAtLevel(1);
        testing::internal::GetCapturedStderr();
        fake.writeOverrun = sent.firstOverrun;
        TransmitSony(sent.digits);
        fake.writeOverrun = 4 * Millisecond;
        for (int frame = 2; frame <= 4; ++frame) {
            TransmitSony(sent.digits);
        }
        ASSERT_EQ(fake.writes.size(), 4u);
        int64_t light = 0;
        for (uint32_t value : fake.writes[0].values) {
            light += value * Microsecond;
        }
        // The second frame was due 45 ms after the first, while the first write still blocked.
        EXPECT_GE(fake.writes[1].start - fake.writes[0].start,
                  light + sent.firstOverrun - Millisecond);
        for (size_t frame = 2; frame < fake.writes.size(); ++frame) {
            EXPECT_NEAR(
                static_cast<double>(fake.writes[frame].start - fake.writes[frame - 1].start),
                45.0 * Millisecond, 0.05 * Millisecond)
                << "frame " << frame + 1;
        }

        // A second later in virtual time the program has waited for the host: a new frame goes
        // out the fixed 40 ms after its first edge's moment again, as the device maps virtual
        // time, and not the delay of the late frames later.
        AdvanceMachineTime(1000 * QuantaPerMicrosecond * 1000);
        ReadPort(ModemStatusPort);
        int64_t called = HostOf(MachineTime());
        TransmitSony(sent.digits);
        ASSERT_EQ(fake.writes.size(), 5u);
        EXPECT_NEAR(static_cast<double>(fake.writes[4].start - called), 40.0 * Millisecond,
                    0.05 * Millisecond);
    }
}

struct ReceiveProfile {
    const char* what;
    Delivery delivery;
};

void ExpectSameLight(const std::vector<int>& captured, const std::vector<uint32_t>& light) {
    // The capture ends the table at the long silence after the last mark.
    ASSERT_GE(captured.size(), light.size());
    for (size_t index = 0; index < light.size(); ++index) {
        EXPECT_NEAR(captured[index], static_cast<int>(light[index]), 6) << "element " << index;
    }
}

// Three frames of a held key on the 45 ms raster, 200 ms after the program began to look,
// delivered as `delivery` says, each frame captured: what the captures hold, and what was said.
struct HeldKeyCapture {
    std::vector<CaptureResult> frames;
    std::string said;
    VirtualTime lag;
};

HeldKeyCapture CaptureHeldKey(const std::string& digits, Delivery delivery) {
    HeldKeyCapture result;
    testing::internal::CaptureStderr();
    // An earlier message leaves the receiver after a timeout report, as it always is.
    FallOnReceiver(fake.now, SonyLight("000000000000"), Delivery::Live);
    EXPECT_EQ(CaptureFrame(12).bits, "000000000000");
    int64_t first = HostNanosecondsAt(MachineTime() + LircLag()) + 200 * Millisecond;
    for (int frame = 0; frame < 3; ++frame) {
        FallOnReceiver(first + frame * 45 * Millisecond, SonyLight(digits), delivery);
    }
    for (int frame = 0; frame < 3; ++frame) {
        result.frames.push_back(CaptureFrame(static_cast<int>(digits.size())));
    }
    result.said = testing::internal::GetCapturedStderr();
    result.lag = LircLag();
    return result;
}

TEST_F(LircDeviceTest, ALateDeviceLosesNoMessageAndOnlyTheSilencesBeforeMessagesGrow) {
    const struct {
        const char* what;
        Delivery delivery;
        int64_t mostLateMilliseconds;  // how much later than it fell a frame may begin
        bool steady;                   // every frame as late as the first
    } profiles[] = {
        {"pieces every 8 ms", Delivery::Pieces, 8, false},
        {"whole message after the timeout", Delivery::AfterTimeout, 41, true},
        {"late pieces: 80 ms late after the first 3 ms", Delivery::LatePieces, 80, false},
        {"later pieces: 150 ms late after the first 3 ms", Delivery::TooLate, 150, false},
    };
    const std::string digits = "101100111000101";
    Start();
    OpenAtLevel(1);
    HeldKeyCapture live = CaptureHeldKey(digits, Delivery::Live);
    ASSERT_EQ(live.frames.size(), 3u);
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile.what);
        Start();
        OpenAtLevel(1);
        HeldKeyCapture late = CaptureHeldKey(digits, profile.delivery);
        // Before each frame the captures saw as much silence as at the device's edges, or more
        // by what the device was late; never less, and the frames themselves exact.
        TickCount liveStart = 0;
        TickCount lateStart = 0;
        for (size_t frame = 0; frame < late.frames.size(); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame + 1));
            EXPECT_EQ(late.frames[frame].bits, digits);
            ExpectSameLight(late.frames[frame].elements, SonyLight(digits));
            liveStart += live.frames[frame].silence;
            lateStart += late.frames[frame].silence;
            EXPECT_GE(lateStart, liveStart);
            EXPECT_LE(lateStart - liveStart, profile.mostLateMilliseconds * TicksPerSecond / 1000);
            if (profile.steady && frame > 0) {
                EXPECT_NEAR(static_cast<double>(late.frames[frame].silence),
                            static_cast<double>(live.frames[frame].silence), 2.0)
                    << "only the first silence grows";
            }
        }
        EXPECT_EQ(late.lag, live.lag) << "the device was waited for inside each message";
        EXPECT_EQ(late.said, live.said);
    }
}

// A device that keeps its timeouts to itself cannot be waited for inside a message: a sample
// later than the lag breaks its message, and the lag grows to what that sample needed.
TEST_F(LircDeviceTest, ADeviceWithoutTimeoutReportsLaterThanTheLagGrowsItSayingSoOnce) {
    Start();
    fake.failures["ioctl LIRC_SET_REC_TIMEOUT_REPORTS"] = EINVAL;
    testing::internal::CaptureStderr();
    OpenAtLevel(1);
    FallOnReceiver(fake.now, SonyLight("000000000000"), Delivery::Live);
    ASSERT_EQ(CaptureFrame(12).bits, "000000000000");
    VirtualTime lagBefore = LircLag();
    FallOnReceiver(HostOf(MachineTime()) + 200 * Millisecond, SonyLight("101100111000101"),
                   Delivery::TooLate);
    CaptureFrame(15);  // broken: the program looked at its end before it came
    AdvanceMachineTime(500 * QuantaPerMicrosecond * 1000);
    ReadPort(ModemStatusPort);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GT(LircLag(), lagBefore + 50 * QuantaPerMicrosecond * 1000);
    EXPECT_NE(err.find("COM1: /dev/lirc0: the device delivered light"), std::string::npos) << err;
    EXPECT_NE(err.find("ms after it fell, later than the lag of 5 ms allows; the lag is now"),
              std::string::npos)
        << err;
    // With the grown lag such a message comes whole, and nothing more is said.
    testing::internal::CaptureStderr();
    FallOnReceiver(HostOf(MachineTime()) + 200 * Millisecond, SonyLight("111111111111"),
                   Delivery::Live);
    ASSERT_EQ(CaptureFrame(12).bits, "111111111111");
    FallOnReceiver(HostOf(MachineTime()) + 200 * Millisecond, SonyLight("101100111000101"),
                   Delivery::TooLate);
    CaptureResult next = CaptureFrame(15);
    EXPECT_EQ(next.bits, "101100111000101");
    ExpectSameLight(next.elements, SonyLight("101100111000101"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A device that hands over a whole frame at once, closed by its timeout report, as rc-loopback
// does: the program sees it a lag after it came, the sleep ending there rather than an allowance
// later, and has it captured once the frame and its closing silence have passed.
TEST_F(LircDeviceTest, LightIsSeenTheLagAfterItCame) {
    OpenAfterAMessage();
    std::vector<uint32_t> light = SonyLight("101010000001");
    int64_t frame = 0;
    for (uint32_t value : light) {
        frame += value * Microsecond;
    }
    int64_t start = fake.now + 200 * Millisecond;
    FallOnReceiver(start, light, Delivery::AfterTimeout);
    int64_t handedOver = start + frame + fake.timeout * Microsecond;
    ASSERT_EQ(CaptureFrame(12).bits, "101010000001");
    int64_t lag = static_cast<int64_t>(LircLag() / QuantaPerNanosecond);
    int64_t closingSilence = SonyMaxPulse * 1000000000LL / TicksPerSecond;
    EXPECT_GE(fake.now, handedOver + lag + frame + closingSilence);
    EXPECT_LE(fake.now, handedOver + lag + frame + closingSilence + Millisecond);
}

TEST_F(LircDeviceTest, ASpaceAfterATimeoutReplacesTheSilenceInsteadOfAddingToIt) {
    OpenAfterAMessage();
    int64_t lastPulseEnd = fake.lastPulseEnd;
    // 300 ms of darkness after the last pulse, the timeout report (15 ms) in it.
    FallOnReceiver(lastPulseEnd + 300 * Millisecond, SonyLight("111111111111"), Delivery::Live);
    CaptureResult second = CaptureFrame(12);
    EXPECT_EQ(second.bits, "111111111111");
    // The capture's silence counts from where it started looking, after the first frame's end.
    double silenceMilliseconds = second.silence * 1000.0 / TicksPerSecond;
    EXPECT_LT(silenceMilliseconds, 300.5);
    EXPECT_GT(silenceMilliseconds, 290.0);
}

TEST_F(LircDeviceTest, AnOverflowBreaksTheCaptureInProgress) {
    Start();
    testing::internal::CaptureStderr();
    OpenAtLevel(1);
    testing::internal::GetCapturedStderr();
    int64_t start = HostOf(MachineTime()) + 150 * Millisecond;
    fake.pending.push_back({start, LircSamplePulse | 2400});
    fake.pending.push_back({start + 3 * Millisecond, LircSampleSpace | 600});
    fake.pending.push_back({start + 3 * Millisecond, LircSampleOverflow});
    fake.pending.push_back({start + 3 * Millisecond, LircSampleFrequency | 38000});
    PulseTable captured{};
    EXPECT_EQ(CapturePulseTrain(captured, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, false),
              -1);
}

TEST_F(LircDeviceTest, OwnLightIsDroppedWhileARemotesFrameAfterItStays) {
    for (Echo echo : {Echo::Live, Echo::AfterReturn}) {
        SCOPED_TRACE(echo == Echo::Live ? "seen live" : "looped back after the write");
        Start();
        testing::internal::CaptureStderr();
        OpenAtLevel(1);
        testing::internal::GetCapturedStderr();
        fake.echo = echo;
        FallOnReceiver(fake.now, SonyLight("000000000000"), Delivery::Live);
        ASSERT_EQ(CaptureFrame(12).bits, "000000000000");

        // The host moment of the transmission's start, as the device maps virtual time: where
        // the program was on the host clock plays no part.
        int64_t called = HostOf(MachineTime());
        TransmitSony("101010000001");
        ASSERT_EQ(fake.writes.size(), 1u);
        // The light goes out a fixed 40 ms after its first edge's moment, whatever the
        // program took to work it out: the raster of the frames that follow.
        EXPECT_NEAR(static_cast<double>(fake.writes[0].start - called), 40.0 * Millisecond,
                    1.0 * Millisecond);
        // The remote's frame comes 45 ms after the program's own started.
        FallOnReceiver(fake.writes[0].start + 45 * Millisecond, SonyLight("110011001100"),
                       Delivery::Live);
        CaptureResult heard = CaptureFrame(12);
        EXPECT_EQ(heard.bits, "110011001100");
        // And nothing else: the program never hears itself.
        PulseTable after{};
        EXPECT_EQ(CapturePulseTrain(after, SonyMinPulse, SonyMaxPulse, TicksPerSecond / 5, false),
                  0);
    }
}

// A busy host may let the program read its own light late, long after the write returned: what
// the first look after the write finds is still its own, and a remote's frame after it stays,
// also on a device whose receiver never sees the program's own light, and on one that does not
// report its timeouts, where only the silence before the remote's frame ends the echo's message.
TEST_F(LircDeviceTest, OwnLightReadLateIsStillDropped) {
    const struct {
        Echo echo;
        int64_t late;
        bool timeoutReports;
    } cases[] = {{Echo::AtWrite, 10 * Millisecond, true},
                 {Echo::AtWrite, 25 * Millisecond, true},
                 {Echo::None, 25 * Millisecond, true},
                 {Echo::AtWrite, 10 * Millisecond, false}};
    for (const auto& c : cases) {
        int64_t late = c.late;
        SCOPED_TRACE(std::string(c.echo == Echo::None ? "no echo, " : "queued at the write, ") +
                     std::to_string(late / Millisecond) + " ms late" +
                     (c.timeoutReports ? "" : ", no timeout reports"));
        Start();
        if (!c.timeoutReports) {
            fake.failures["ioctl LIRC_SET_REC_TIMEOUT_REPORTS"] = EINVAL;
        }
        testing::internal::CaptureStderr();
        OpenAtLevel(1);
        testing::internal::GetCapturedStderr();
        fake.echo = c.echo;
        FallOnReceiver(fake.now, SonyLight("000000000000"), Delivery::Live);
        ASSERT_EQ(CaptureFrame(12).bits, "000000000000");

        TransmitSony("101010000001");
        ASSERT_EQ(fake.writes.size(), 1u);
        fake.now += late;  // the program had no processor meanwhile
        FallOnReceiver(fake.now + 45 * Millisecond, SonyLight("110011001100"), Delivery::Live);
        EXPECT_EQ(CaptureFrame(12).bits, "110011001100");
        PulseTable after{};
        EXPECT_EQ(CapturePulseTrain(after, SonyMinPulse, SonyMaxPulse, TicksPerSecond / 5, false),
                  0);
    }
}

// Transmits the pulse table, marks and spaces in milliseconds.
void TransmitMilliseconds(const std::vector<int>& milliseconds) {
    PulseTable table{};
    for (size_t index = 0; index < milliseconds.size(); ++index) {
        table.duration[index + 1] =
            static_cast<uint16_t>(milliseconds[index] * TicksPerSecond / 1000);
    }
    TransmitPulseTrain(table, static_cast<TickCount>(TicksPerSecond / 10));
}

TEST_F(LircDeviceTest, ALongMessageIsSplitAtItsLongestSpaces) {
    Start();
    testing::internal::CaptureStderr();
    OpenAtLevel(1);
    testing::internal::GetCapturedStderr();
    fake.echo = Echo::AtWrite;  // each part's light comes back as its write begins
    // 41 marks of 10 ms; spaces of 10 ms, but 30 ms after the 15th and 40 ms after the 30th mark.
    std::vector<int> milliseconds;
    for (int mark = 1; mark <= 41; ++mark) {
        milliseconds.push_back(10);
        if (mark < 41) {
            milliseconds.push_back(mark == 15 ? 30 : mark == 30 ? 40 : 10);
        }
    }
    TransmitMilliseconds(milliseconds);
    ASSERT_EQ(fake.writes.size(), 3u);
    const size_t counts[] = {29, 29, 21};
    std::vector<int64_t> sent;
    for (size_t part = 0; part < 3; ++part) {
        EXPECT_EQ(fake.writes[part].values.size(), counts[part]) << "part " << part;
        for (uint32_t value : fake.writes[part].values) {
            sent.push_back(value);
        }
        if (part > 0) {
            // The split space passes between the writes, on the host clock.
            int64_t previousEnd = fake.writes[part - 1].start;
            for (uint32_t value : fake.writes[part - 1].values) {
                previousEnd += value * Microsecond;
            }
            int64_t space = part == 1 ? 30 : 40;
            EXPECT_NEAR(static_cast<double>(fake.writes[part].start - previousEnd),
                        static_cast<double>(space * Millisecond), 0.1 * Millisecond);
            sent.push_back(-1);
        }
    }
    // Everything but the two split spaces went out, in order, to the microsecond of the ticks.
    size_t position = 0;
    for (size_t index = 0; index < milliseconds.size(); ++index) {
        if (index == 29 || index == 59) {
            continue;
        }
        while (position < sent.size() && sent[position] < 0) {
            ++position;
        }
        ASSERT_LT(position, sent.size());
        EXPECT_NEAR(static_cast<double>(sent[position]), milliseconds[index] * 1000.0, 5.0)
            << "element " << index;
        ++position;
    }
    // None of the parts' light, read back between the writes or after them, is heard.
    PulseTable after{};
    EXPECT_EQ(CapturePulseTrain(after, SonyMinPulse, SonyMaxPulse, TicksPerSecond / 5, false), 0);
}

TEST_F(LircDeviceTest, ADriverThatRefusesTheCarrierIsNamedOnceAndSendsOnItsOwn) {
    Start();
    testing::internal::CaptureStderr();
    OpenAtLevel(1);
    testing::internal::GetCapturedStderr();
    fake.failures["ioctl LIRC_SET_SEND_CARRIER"] = EINVAL;
    testing::internal::CaptureStderr();
    TransmitSony("101010000001");
    TransmitSony("101010000001");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "rodaziro: COM1: /dev/lirc0: the driver refuses the carrier of 40000 Hz (Invalid "
              "argument); it sends on its own carrier\n");
    EXPECT_EQ(fake.writes.size(), 2u);
}

// What the device was asked after the call that failed, as the program's end step finds it: the
// step runs first in the orderly end, while the device is still open.
std::string failingCall;
void ShowCallsAfterTheFailure(int status) {
    std::string text = "end step " + std::to_string(status) + ":";
    auto failed = std::find_if(fake.calls.begin(), fake.calls.end(), [](const std::string& call) {
        return call.rfind(failingCall, 0) == 0;
    });
    for (auto call = failed == fake.calls.end() ? failed : failed + 1; call != fake.calls.end();
         ++call) {
        text += " " + *call;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void CaptureOnce() {
    FallOnReceiver(fake.now + 150 * Millisecond, SonyLight("000000000000"), Delivery::Live);
    PulseTable captured{};
    CapturePulseTrain(captured, SonyMinPulse, SonyMaxPulse, TicksPerSecond / 2, false);
}

void SendTwoFrames() {
    TransmitSony("101010000001");
    TransmitSony("101010000001");
}

// A mark of 600 ms, by the register itself: no pulse table holds one.
void SendALongMark() {
    DisableInterrupts();
    SetTransmitter(1);
    AdvanceMachineTime(600000 * QuantaPerMicrosecond);
    SetTransmitter(0);
    EnableInterrupts();
}

TEST_F(LircDeviceTest, ADeviceThatStopsWorkingIsSaidOnceAndEndsTheRunWithStatusOne) {
    const struct {
        const char* what;
        const char* call;  // fails with the error
        int error;
        void (*run)();
        const char* message;  // after "rodaziro: COM1: /dev/lirc0: "
    } cases[] = {
        {"unloaded during a send", "write", ENODEV, SendTwoFrames,
         "sending failed: No such device"},
        {"gone before the carrier is set", "ioctl LIRC_SET_SEND_CARRIER", ENODEV, SendTwoFrames,
         "setting the carrier failed: No such device"},
        {"the light refused", "write", EINVAL, SendTwoFrames,
         "the driver refuses to send this light \\(Invalid argument\\): a duration or the "
         "number of values it cannot send"},
        {"light longer than a write", "write", 0, SendALongMark,
         "a pulse of 600001 us is longer than the kernel sends in one write \\(500 ms\\), so "
         "the transmission was not sent"},
        {"unloaded while receiving", "read", ENODEV, CaptureOnce,
         "reading the receiver failed: No such device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        testing::internal::CaptureStderr();
        OpenAtLevel(1);
        testing::internal::GetCapturedStderr();
        if (c.error != 0) {
            fake.failures[c.call] = c.error;
        }
        failingCall = c.call;
        SetEndStep(ShowCallsAfterTheFailure);
        // Once, and nothing more asked of the device: no second frame, no carrier.
        EXPECT_EXIT(
            {
                c.run();
                std::_Exit(0);
            },
            testing::ExitedWithCode(1),
            std::string("^rodaziro: COM1: /dev/lirc0: ") + c.message + "\nend step 1:\n$");
    }
}

TEST_F(LircDeviceTest, EveryReceivingDeviceIsWatchedInEveryWait) {
    StopPlatform();
    fake = FakeKernel();
    PlatformOptions options = TestOptions();
    options.clock = ClockKind::Paced;
    options.com[0] = {ComKind::Lirc, "/dev/lirc0"};
    options.com[1] = {ComKind::Lirc, "/dev/lirc1"};
    StartTestPlatform(options);
    ResetIrSettings();
    testing::internal::CaptureStderr();
    ASSERT_NE(ReadBiosWord(2), 0) << "COM2 opened";
    OpenAtLevel(1);
    testing::internal::GetCapturedStderr();
    fake.polls.clear();
    // A second of darkness on both while the program waits for light on COM1.
    PulseTable captured{};
    EXPECT_EQ(CapturePulseTrain(captured, SonyMinPulse, SonyMaxPulse, TicksPerSecond, false), 0);
    ASSERT_GT(fake.polls.size(), 100u) << "the program slept while virtual time was ahead";
    for (const std::vector<int>& watched : fake.polls) {
        EXPECT_NE(std::find(watched.begin(), watched.end(), FakeFd), watched.end());
        EXPECT_NE(std::find(watched.begin(), watched.end(), SecondFakeFd), watched.end());
    }
}

TEST_F(LircDeviceTest, ADayOfIdleTimeKeepsTheTimelineSmall) {
    Start();
    testing::internal::CaptureStderr();
    OpenAtLevel(1);
    testing::internal::GetCapturedStderr();
    int64_t hostStart = fake.now;
    size_t longest = 0;
    for (int second = 0; second < 24 * 3600; ++second) {
        if (second % 60 == 0) {
            FallOnReceiver(fake.now + 10 * Millisecond, SonyLight("101010000001"),
                           Delivery::Pieces);
        }
        AdvanceMachineTime(QuantaPerSecond);
        ReadPort(ModemStatusPort);
        longest = std::max(longest, LircTimelineLength(0));
    }
    EXPECT_GE(fake.now - hostStart, 24 * 3600 * 1000 * Millisecond);
    EXPECT_LE(longest, 2 * SonyLight("101010000001").size() + 2);
    EXPECT_LE(LircTimelineLength(0), 2u);
    EXPECT_TRUE(fake.pending.empty() || fake.pending.front().at > fake.now);
}

TEST(LircSettings, AKernelIrDeviceRefusesClocksAndSerialPortsItCannotRunWith) {
    struct Case {
        const char* what;
        const char* clock;
        const char* com2;
        const char* lag;
        const char* message;
    };
    const Case cases[] = {
        {"fast clock", "fast", nullptr, nullptr,
         "RODAZIRO_CLOCK=fast cannot run with a kernel IR device (RODAZIRO_COM1=/dev/lirc7)"},
        {"host clock", "host", nullptr, nullptr, "RODAZIRO_CLOCK=host cannot run"},
        {"a serial port too", nullptr, "/dev/ttyS1", nullptr,
         "RODAZIRO_COM1=/dev/lirc7 is a kernel IR device and RODAZIRO_COM2=/dev/ttyS1 a serial "
         "port: the two cannot run together"},
        {"a lag of nothing", nullptr, nullptr, "0",
         "RODAZIRO_LIRC_LAG_MS must be a whole number of milliseconds from 1 to 2000, not '0'"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EnvironmentSetting com1("RODAZIRO_COM1", "/dev/lirc7");
        EnvironmentSetting com2("RODAZIRO_COM2", test.com2 == nullptr
                                                     ? std::nullopt
                                                     : std::optional<std::string>(test.com2));
        EnvironmentSetting clock("RODAZIRO_CLOCK", test.clock == nullptr
                                                       ? std::nullopt
                                                       : std::optional<std::string>(test.clock));
        EnvironmentSetting lag("RODAZIRO_LIRC_LAG_MS", test.lag == nullptr
                                                           ? std::nullopt
                                                           : std::optional<std::string>(test.lag));
        PlatformOptions options;
        std::string error;
        EXPECT_FALSE(ReadPlatformOptions(options, error));
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
    EnvironmentSetting com1("RODAZIRO_COM1", "/dev/lirc7");
    EnvironmentSetting clock("RODAZIRO_CLOCK", std::nullopt);
    PlatformOptions options;
    std::string error;
    ASSERT_TRUE(ReadPlatformOptions(options, error)) << error;
    EXPECT_EQ(options.com[0].kind, ComKind::Lirc);
    EXPECT_EQ(options.clock, ClockKind::Paced);
    EXPECT_EQ(options.lircLagMilliseconds, DefaultLircLagMilliseconds);
    EXPECT_EQ(options.lircEmitterMask, 0u) << "every emitter";
}

TEST(LircSettings, TheLagAndTheEmittersAreReadOnceIntoTheOptions) {
    const struct {
        const char* lag;
        const char* emitters;
        int64_t lagMilliseconds;
        uint32_t mask;
    } cases[] = {
        {"1", "1", 1, 0b1},
        {"2000", "1,3", 2000, 0b101},
        {"250", "32,2", 250, 0x80000002u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lag) + " ms, emitters " + c.emitters);
        EnvironmentSetting com1("RODAZIRO_COM1", "/dev/lirc7");
        EnvironmentSetting clock("RODAZIRO_CLOCK", std::nullopt);
        EnvironmentSetting lag("RODAZIRO_LIRC_LAG_MS", c.lag);
        EnvironmentSetting emitters("RODAZIRO_LIRC_EMITTERS", c.emitters);
        PlatformOptions options;
        std::string error;
        ASSERT_TRUE(ReadPlatformOptions(options, error)) << error;
        EXPECT_EQ(options.lircLagMilliseconds, c.lagMilliseconds);
        EXPECT_EQ(options.lircEmitterMask, c.mask);
    }
}

}  // namespace

namespace {

// The program itself, on the real kernel: the refusal at start, and a device that is missing.
TEST(LircProgram, AMissingDeviceIsComErrorAndAFastClockIsRefusedAtStart) {
    const std::string keys = std::string(RODAZIRO_EXAMPLES) + "/tv.sny";
    ProgramResult fast = RunRodaziro({"1", "1", keys}, "", {{"RODAZIRO_COM1", "/dev/lirc97"}});
    EXPECT_EQ(fast.status, 2);
    EXPECT_NE(fast.err.find("RODAZIRO_CLOCK=fast cannot run with a kernel IR device "
                            "(RODAZIRO_COM1=/dev/lirc97)"),
              std::string::npos)
        << fast.err;
    ProgramResult missing = RunRodaziro(
        {"1", "1", keys}, "", {{"RODAZIRO_COM1", "/dev/lirc97"}, {"RODAZIRO_CLOCK", "paced"}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("com1 error"), std::string::npos) << missing.out;
    EXPECT_NE(missing.err.find("COM1: /dev/lirc97: no such device"), std::string::npos)
        << missing.err;
}

}  // namespace

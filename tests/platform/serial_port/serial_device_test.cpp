// A real serial port under the register model, against a stand-in for the kernel that records
// every call it gets; a pseudo-terminal, a plain file and a missing path as the devices a user
// may name by mistake; and, for a person with a 16550 port, a loopback self-test.

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "common/pulse_table.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/io_ports.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "platform/serial_port/serial_system.h"
#include "pulse/capture.h"
#include "pulse/transmit.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

// These tests swap the program's table of serial system calls for fakes that log each request as a
// line of text and keep just enough state to answer it. A test starts a fresh run, drives the port
// through the IR layer or raw register accesses, then compares the log, the fake's state or the
// captured error output with what it expects. The fakes share one global kernel object, so a run
// must be stopped before that object is replaced and before the real call table is put back. Later
// tests leave the fakes: they run the whole program on wrong devices, search the real /proc, and
// time a physical port.
constexpr int FakeFd = 7;
// Must stay below FakeCpuCount, because pinning to it has to be a subset of the affinity mask the
// fake reports. It shows up in the log as "setaffinity 2".
constexpr int FakeCpu = 2;
constexpr int FakeCpuCount = 4;
constexpr uint16_t Com1Base = 0x3F8;
constexpr uint16_t ModemStatusPort = Com1Base + 6;
constexpr VirtualTime CarrierFrame = 78125 * QuantaPerNanosecond;  // 9 bits at 115,200 baud

struct FakeCall {
    // Taken from PortAccessCount() when the call is logged, so calls made while the second port
    // access is being carried out carry a 2. This lets a test assign kernel calls to single
    // register accesses.
    uint64_t access;  // the port access during which the call came
    // Machine time at the moment of logging; the carrier and real-time budget tests measure
    // distances between these stamps.
    VirtualTime time;
    std::string text;
};

// The kernel as far as the serial devices see it: a 16550 at 9,600 baud 8N1, as a tty is left
// after boot, with the line discipline's usual cooked settings.
struct FakeKernel {
    // Grows until a test clears it, and failed calls are logged as well. Tests clear it after
    // their setup so that a comparison sees only the step under test.
    std::vector<FakeCall> calls;
    // The key is a prefix, so "tcsetattr" fails with all arguments, while "setscheduler
    // SCHED_FIFO" leaves the return to SCHED_OTHER working. The value is the errno to report.
    std::map<std::string, int> failures;  // a call whose text starts with the key fails so
    // Paths that are not listed read as ENOENT, so the kernel command line and the active console
    // list are missing unless a test adds them.
    std::map<std::string, std::string> files = {
        {"/sys/class/tty/fake/type", "4\n"},
        {"/proc/sys/kernel/sched_rt_period_us", "1000000\n"},
        {"/proc/sys/kernel/sched_rt_runtime_us", "950000\n"},
    };
    // TIOCM_ bits for outputs and inputs together: the driver's calls change DTR and RTS, and a
    // test sets CTS, DSR, RI and DCD by hand.
    int lines = 0;
    bool breakOn = false;
    // Raised by open and lowered by close, so zero after a refused or ended run proves that no
    // descriptor leaked.
    int openDescriptors = 0;
    bool exclusive = false;  // TIOCEXCL set
    pid_t holder = -1;       // what a look through /proc finds holding the device

    termios settings = CookedSettings();

    // Deliberately unlike what the driver sets: cooked input, echo, HUPCL and no CLOCAL. A restore
    // that was forgotten therefore shows as a difference from these values.
    static termios CookedSettings() {
        termios settings{};
        settings.c_iflag = ICRNL | IXON;
        settings.c_oflag = OPOST;
        settings.c_cflag = CS8 | CREAD | HUPCL;
        settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        cfsetispeed(&settings, B9600);
        cfsetospeed(&settings, B9600);
        return settings;
    }
};

// Shared by the fakes because the call table holds plain function pointers, which carry no object
// of their own. Start() assigns a new one for each run.
FakeKernel fake;

// Logs the call, then returns true if it has to fail, with errno already set. A fake must ask this
// before it changes any state, so that a failed call leaves the kernel as it was.
bool Record(const std::string& text) {
    fake.calls.push_back({PortAccessCount(), MachineTime(), text});
    for (const auto& [prefix, error] : fake.failures) {
        // Searching backwards from position 0 can match only at the start of the text, which makes
        // this a prefix test.
        if (text.rfind(prefix, 0) == 0) {
            errno = error;
            return true;
        }
    }
    return false;
}

// DTR comes before RTS whatever the caller's bit order, and each name brings its own leading
// space, so the result can be appended directly to a request name. Other bits are left out.
std::string LinesText(int lines) {
    std::string text;
    text += (lines & TIOCM_DTR) != 0 ? " DTR" : "";
    text += (lines & TIOCM_RTS) != 0 ? " RTS" : "";
    return text;
}

// Gives texts such as "9600 8N1 CLOCAL". Flags are named only when set, so an exact match with
// that text also proves that echo, canonical mode, flow control and the other listed flags are
// off.
std::string SettingsText(const termios& settings) {
    const std::pair<speed_t, const char*> speeds[] = {{B9600, "9600"}, {B115200, "115200"}};
    std::string text = "?";
    for (const auto& [speed, name] : speeds) {
        // Both directions must have the same listed speed; a split or unlisted speed leaves the
        // "?" in place and fails the comparison.
        if (cfgetospeed(&settings) == speed && cfgetispeed(&settings) == speed) {
            text = name;
        }
    }
    tcflag_t control = settings.c_cflag;
    const char sizes[] = {'5', '6', '7', '8'};
    text += ' ';
    // On Linux the size codes CS5 to CS8 are equally spaced multiples of CS6 starting at zero, so
    // the division gives an index: CS5 gives 0, CS7 gives 2 and '7', CS8 gives 3 and '8'.
    text += sizes[(control & CSIZE) / CS6];
    text += (control & PARENB) == 0 ? 'N' : (control & PARODD) != 0 ? 'O' : 'E';
    text += (control & CSTOPB) != 0 ? '2' : '1';
    const std::pair<bool, const char*> flags[] = {
        {(control & CLOCAL) != 0, "CLOCAL"},
        {(control & CRTSCTS) != 0, "CRTSCTS"},
        {(control & HUPCL) != 0, "HUPCL"},
        {(control & CREAD) != 0, "CREAD"},
        {(settings.c_lflag & ICANON) != 0, "ICANON"},
        {(settings.c_lflag & ECHO) != 0, "ECHO"},
        {(settings.c_lflag & ISIG) != 0, "ISIG"},
        {(settings.c_oflag & OPOST) != 0, "OPOST"},
        {(settings.c_iflag & (IXON | IXOFF)) != 0, "IXON"},
        {(settings.c_iflag & ICRNL) != 0, "ICRNL"},
    };
    for (const auto& [set, name] : flags) {
        if (set) {
            text += std::string(" ") + name;
        }
    }
    return text;
}

// Spells out the one flag combination the driver should use; any other is logged as a number and
// so cannot match an expected text. Only a successful open counts as an open descriptor.
int FakeOpen(const char* path, int flags) {
    std::string text = std::string("open ") + path;
    text += flags == (O_RDWR | O_NOCTTY | O_NONBLOCK) ? " O_RDWR|O_NOCTTY|O_NONBLOCK"
                                                      : " flags " + std::to_string(flags);
    if (Record(text)) {
        return -1;
    }
    ++fake.openDescriptors;
    return FakeFd;
}

int FakeClose(int fd) {
    EXPECT_EQ(fd, FakeFd);
    // The result of Record is ignored: close succeeds and lowers the count even if a test lists a
    // failure for it.
    Record("close");
    --fake.openDescriptors;
    return 0;
}

// Models only the requests named here. Each case logs first and returns early on an injected
// failure, so lines, claim and break change only when the call succeeds.
int FakeIoctl(int fd, unsigned long request, int* argument) {
    EXPECT_EQ(fd, FakeFd);
    switch (request) {
        case TIOCMGET:
            if (Record("ioctl TIOCMGET")) {
                return -1;
            }
            *argument = fake.lines;
            return 0;
        case TIOCMBIS:
            if (Record("ioctl TIOCMBIS" + LinesText(*argument))) {
                return -1;
            }
            // TIOCMBIS sets the named bits and leaves the others alone, so raising RTS keeps DTR
            // as it is; TIOCMBIC below is the opposite operation.
            fake.lines |= *argument;
            return 0;
        case TIOCMBIC:
            if (Record("ioctl TIOCMBIC" + LinesText(*argument))) {
                return -1;
            }
            fake.lines &= ~*argument;
            return 0;
        case TIOCGEXCL:
            if (Record("ioctl TIOCGEXCL")) {
                return -1;
            }
            *argument = fake.exclusive ? 1 : 0;
            return 0;
        case TIOCEXCL:
        case TIOCNXCL:
            if (Record(request == TIOCEXCL ? "ioctl TIOCEXCL" : "ioctl TIOCNXCL")) {
                return -1;
            }
            // One assignment serves both requests: true for TIOCEXCL, false for TIOCNXCL.
            fake.exclusive = request == TIOCEXCL;
            return 0;
        case TIOCSBRK:
        case TIOCCBRK:
            if (Record(request == TIOCSBRK ? "ioctl TIOCSBRK" : "ioctl TIOCCBRK")) {
                return -1;
            }
            fake.breakOn = request == TIOCSBRK;
            return 0;
        default:
            // An unforeseen request is still logged, by its number, so a test that compares the
            // whole log notices it; the driver gets EINVAL.
            Record("ioctl " + std::to_string(request));
            errno = EINVAL;
            return -1;
    }
}

int FakeGetSettings(int fd, termios* settings) {
    EXPECT_EQ(fd, FakeFd);
    if (Record("tcgetattr")) {
        return -1;
    }
    *settings = fake.settings;
    return 0;
}

// Logs when the change takes effect as well as the settings, so a driver that did not wait for
// pending output, or that flushed input, would give a different text.
int FakeSetSettings(int fd, int when, const termios* settings) {
    EXPECT_EQ(fd, FakeFd);
    std::string whenText = when == TCSANOW     ? "TCSANOW"
                           : when == TCSADRAIN ? "TCSADRAIN"
                                               : "TCSAFLUSH";
    if (Record("tcsetattr " + whenText + " " + SettingsText(*settings))) {
        return -1;
    }
    fake.settings = *settings;
    // A driver that changes the word length during a break therefore has to switch the break on
    // again, which ABreakSurvivesANewWordLength checks.
    fake.breakOn = false;  // the UART's line control register is written anew
    return 0;
}

int FakeDrain(int fd) {
    EXPECT_EQ(fd, FakeFd);
    return Record("tcdrain") ? -1 : 0;
}

// Logs the data bytes themselves, as in "write 0x12", and accepts the full size at once. Short
// writes are not modelled; a write either takes everything or fails.
ssize_t FakeWrite(int fd, const void* data, size_t size) {
    EXPECT_EQ(fd, FakeFd);
    std::string text = "write";
    for (size_t index = 0; index < size; ++index) {
        char byte[8];
        std::snprintf(byte, sizeof byte, " 0x%02X", static_cast<const uint8_t*>(data)[index]);
        text += byte;
    }
    return Record(text) ? -1 : static_cast<ssize_t>(size);
}

// Returns the number of bytes copied, cut at the capacity, and adds no terminating zero, so the
// caller has to work with the returned length.
ssize_t FakeReadText(const char* path, char* text, size_t capacity) {
    if (Record(std::string("read ") + path)) {
        return -1;
    }
    auto file = fake.files.find(path);
    if (file == fake.files.end()) {
        errno = ENOENT;
        return -1;
    }
    size_t length = std::min(capacity, file->second.size());
    std::memcpy(text, file->second.data(), length);
    return static_cast<ssize_t>(length);
}

int FakeLockMemory(int flags) {
    return Record(flags == MCL_CURRENT ? "mlockall MCL_CURRENT"
                                       : "mlockall " + std::to_string(flags))
               ? -1
               : 0;
}

int FakeUnlockMemory() {
    return Record("munlockall") ? -1 : 0;
}

int FakeCurrentCpu() {
    return Record("getcpu") ? -1 : FakeCpu;
}

// Reports CPUs 0 to 3 as allowed. The same four must come back as "setaffinity 0 1 2 3" when a
// timed section ends.
int FakeGetAffinity(cpu_set_t* cpus) {
    if (Record("getaffinity")) {
        return -1;
    }
    CPU_ZERO(cpus);
    for (int cpu = 0; cpu < FakeCpuCount; ++cpu) {
        CPU_SET(cpu, cpus);
    }
    return 0;
}

// Lists the set CPUs in ascending order, so equal masks give equal texts.
int FakeSetAffinity(const cpu_set_t* cpus) {
    std::string text = "setaffinity";
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, cpus)) {
            text += " " + std::to_string(cpu);
        }
    }
    return Record(text) ? -1 : 0;
}

int FakeSetScheduler(int policy, int priority) {
    std::string name = policy == SCHED_FIFO    ? "SCHED_FIFO"
                       : policy == SCHED_OTHER ? "SCHED_OTHER"
                                               : "?";
    return Record("setscheduler " + name + " " + std::to_string(priority)) ? -1 : 0;
}

// Logs the lookup but cannot be made to fail; a test sets fake.holder instead, where -1 means that
// nobody was found.
pid_t FakeProcessHolding(const char* path) {
    Record(std::string("holder of ") + path);
    return fake.holder;
}

// The entries are matched to the members of the table by position, so their order must follow the
// struct's declaration.
constexpr SerialSystemCalls FakeSerialSystem = {
    FakeOpen,       FakeClose,       FakeIoctl,       FakeGetSettings,  FakeSetSettings,
    FakeDrain,      FakeWrite,       FakeReadText,    FakeLockMemory,   FakeUnlockMemory,
    FakeCurrentCpu, FakeGetAffinity, FakeSetAffinity, FakeSetScheduler, FakeProcessHolding,
};

// The order carries the rules of opening: the device is examined and claimed before anything is
// changed, and the settings are made before the modem lines are dropped. The two console lookups
// come last, and since Start() provides neither file, their failure must not stop the opening.
const std::vector<std::string> OpeningCalls = {
    "open /dev/fake O_RDWR|O_NOCTTY|O_NONBLOCK",
    "tcgetattr",
    "read /sys/class/tty/fake/type",
    "ioctl TIOCMGET",
    "ioctl TIOCGEXCL",
    "ioctl TIOCEXCL",
    "tcsetattr TCSADRAIN 9600 8N1 CLOCAL",
    "ioctl TIOCMBIC DTR RTS",
    "read /proc/cmdline",
    "read /sys/class/tty/console/active",
};

// Installs the fake call table around each test and offers ways to start a run and to read the
// log. Nothing is opened by the start itself; the device is opened during the first port access.
class SerialDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { serialSystem = FakeSerialSystem; }

    // The platform must stop first: releasing the port makes calls on the fake descriptor, and
    // with the real table back in place those would reach the real kernel.
    void TearDown() override {
        StopPlatform();
        serialSystem = kernelSerialSystem;
    }

    // A fresh kernel and a fresh run with the device behind COM1.
    void Start(const std::string& path = "/dev/fake", bool realTimeSections = true) {
        // Ends the previous run while its own fake is still there, so its release calls do not
        // land in the new log. This lets a test call Start() repeatedly inside a loop.
        StopPlatform();
        fake = FakeKernel();
        PlatformOptions options = TestOptions();
        options.com[0] = {ComKind::Serial, path};
        options.realTimeSections = realTimeSections;
        StartTestPlatform(options);
        ResetIrSettings();
    }

    // Opens COM1 on one of the four levels and drops the opening calls from the log. The mode is
    // the level with its lowest bit flipped, so levels 0, 1, 2 and 3 become modes 1, 0, 3 and 2.
    void OpenAtLevel(int level) {
        Start();
        irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);
        ASSERT_TRUE(OpenIrPort(1));
        fake.calls.clear();
    }

    static std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const FakeCall& call : fake.calls) {
            texts.push_back(call.text);
        }
        return texts;
    }

    // Picks the calls logged during one port access. Accesses are numbered from 1, because the
    // count has already gone up when the calls are made.
    static std::vector<std::string> TextsDuringAccess(uint64_t access) {
        std::vector<std::string> texts;
        for (const FakeCall& call : fake.calls) {
            if (call.access == access) {
                texts.push_back(call.text);
            }
        }
        return texts;
    }

    // The stretches spent at real-time priority, as [start, end) in machine time.
    static std::vector<std::pair<VirtualTime, VirtualTime>> RealTimeStretches() {
        std::vector<std::pair<VirtualTime, VirtualTime>> stretches;
        // A value of -1 means that no stretch is open. A stretch that has not ended when the log
        // is read is left out, so callers end their section before asking.
        VirtualTime start = -1;
        for (const FakeCall& call : fake.calls) {
            if (call.text == "setscheduler SCHED_FIFO 1") {
                start = call.time;
            } else if (call.text == "setscheduler SCHED_OTHER 0" && start >= 0) {
                stretches.push_back({start, call.time});
                start = -1;
            }
        }
        return stretches;
    }
};

// One expected port access with the kernel calls it should cause; the label is used only in
// failure messages.
struct RegisterAccess {
    const char* what;
    std::vector<std::string> calls;
};

struct LevelOpening {
    int level;
    std::vector<RegisterAccess> accesses;  // in the order the line driver makes them
};

// Checks which register access causes which call. Switching to the divisor latch with 0x80 and
// loading divisor 1 cause none; the write of 0x02 that follows applies speed and word length
// together as one tcsetattr for 115200 7N1. On levels 0 and 1, 0x43 is eight data bits, which are
// already set, plus the break bit 0x40, so only the break is switched.
TEST_F(SerialDeviceTest, OpeningOnEachLevelMakesTheseCallsRegisterByRegister) {
    const std::vector<std::string> dtrAndRts = {"ioctl TIOCMBIS DTR RTS"};
    const std::vector<std::string> dtrOnly = {"ioctl TIOCMBIS DTR"};
    const std::vector<std::string> breakOn = {"tcdrain", "ioctl TIOCSBRK"};
    const std::vector<std::string> carrierLine = {"tcsetattr TCSADRAIN 115200 7N1 CLOCAL"};
    const LevelOpening levels[] = {
        {0,
         {{"BIOS word", OpeningCalls},
          {"MCR read", {}},
          {"MCR 0x03", dtrAndRts},
          {"LCR read", {}},
          {"LCR 0x43", breakOn}}},
        {1,
         {{"BIOS word", OpeningCalls},
          {"MCR read", {}},
          {"MCR 0x01", dtrOnly},
          {"LCR read", {}},
          {"LCR 0x43", breakOn}}},
        {2,
         {{"BIOS word", OpeningCalls},
          {"MCR read", {}},
          {"MCR 0x03", dtrAndRts},
          {"LCR 0x80", {}},
          {"DLL 0x01", {}},
          {"DLM 0x00", {}},
          {"LCR 0x02", carrierLine},
          {"IER 0x00", {}},
          {"FCR 0x00", {}}}},
        {3,
         {{"BIOS word", OpeningCalls},
          {"MCR read", {}},
          {"MCR 0x01", dtrOnly},
          {"LCR 0x80", {}},
          {"DLL 0x01", {}},
          {"DLM 0x00", {}},
          {"LCR 0x02", carrierLine},
          {"IER 0x00", {}},
          {"FCR 0x00", {}}}},
    };
    for (const LevelOpening& opening : levels) {
        SCOPED_TRACE("level " + std::to_string(opening.level));
        Start();
        irSettings.transmitterMode = static_cast<uint8_t>(opening.level ^ 1);
        ASSERT_TRUE(OpenIrPort(1));
        EXPECT_EQ(irSettings.portBase, Com1Base);
        EXPECT_EQ(irSettings.modemControlIdle, 0x01);
        // The count has to match before the loop below, or an additional access with its calls
        // would go unnoticed.
        ASSERT_EQ(PortAccessCount(), opening.accesses.size());
        for (size_t index = 0; index < opening.accesses.size(); ++index) {
            EXPECT_EQ(TextsDuringAccess(index + 1), opening.accesses[index].calls)
                << opening.accesses[index].what;
        }
        EXPECT_EQ(fake.breakOn, opening.level < 2) << "TxD held at space in the RTS levels";
    }
}

// Levels 0 and 2 keep RTS asserted at rest and drop it for a mark; levels 1 and 3 do the reverse.
// DTR must stay asserted in both states.
TEST_F(SerialDeviceTest, TheTransmitterSwitchesOnlyRtsAndOnlyWhenItChanges) {
    struct Case {
        int level;
        bool rtsWhileOn;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
    for (const Case& level : cases) {
        SCOPED_TRACE("level " + std::to_string(level.level));
        OpenAtLevel(level.level);
        std::string toOn = level.rtsWhileOn ? "ioctl TIOCMBIS RTS" : "ioctl TIOCMBIC RTS";
        std::string toOff = level.rtsWhileOn ? "ioctl TIOCMBIC RTS" : "ioctl TIOCMBIS RTS";

        // Opening leaves the transmitter off, so this request repeats the current register value
        // and must not cost a system call.
        SetTransmitter(0);
        EXPECT_TRUE(fake.calls.empty()) << "already off: nothing to switch";
        SetTransmitter(1);
        EXPECT_EQ(Texts(), std::vector<std::string>{toOn});
        EXPECT_EQ((fake.lines & TIOCM_RTS) != 0, level.rtsWhileOn);
        EXPECT_NE(fake.lines & TIOCM_DTR, 0);
        fake.calls.clear();
        SetTransmitter(0);
        EXPECT_EQ(Texts(), std::vector<std::string>{toOff});
        EXPECT_EQ((fake.lines & TIOCM_RTS) != 0, !level.rtsWhileOn);
        EXPECT_NE(fake.lines & TIOCM_DTR, 0);
    }
}

// Sends a mark, a space and a mark. Levels 0 and 1 may only switch RTS, while levels 2 and 3 also
// write carrier bytes between the two switches.
TEST_F(SerialDeviceTest, ATransmissionOnEachLevelMakesTheseCallsAndNoOthers) {
    struct Case {
        int level;
        bool rtsWhileOn;
        bool carrier;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    const uint16_t ticks600Microseconds = 716;
    // 600 / 78.125 is 7.68, which rounds to 8.
    const int framesOfMark = 8;  // 600 us of 78.125 us frames, to the nearest whole frame
    for (const Case& level : cases) {
        SCOPED_TRACE("level " + std::to_string(level.level));
        OpenAtLevel(level.level);
        StartTickClock();
        PulseTable table{};
        table.duration[1] = ticks600Microseconds;
        table.duration[2] = ticks600Microseconds;
        table.duration[3] = ticks600Microseconds;
        fake.calls.clear();
        TransmitPulseTrain(table, ticks600Microseconds);

        std::string on = level.rtsWhileOn ? "ioctl TIOCMBIS RTS" : "ioctl TIOCMBIC RTS";
        std::string off = level.rtsWhileOn ? "ioctl TIOCMBIC RTS" : "ioctl TIOCMBIS RTS";
        std::vector<std::string> expected;
        for (int mark = 0; mark < 2; ++mark) {
            expected.push_back(on);
            // The count is 0 on the levels without a carrier, so nothing is inserted and the two
            // RTS switches follow each other directly.
            expected.insert(expected.end(), level.carrier ? framesOfMark : 0, "write 0x12");
            expected.push_back(off);
        }
        std::vector<std::string> lineCalls;
        for (const std::string& text : Texts()) {
            // Leaves scheduling, memory locking and file reads out of the comparison. The "tc"
            // prefix keeps tcsetattr and tcdrain in, so a settings change or a drain in the middle
            // of a message fails the test.
            if (text.rfind("ioctl", 0) == 0 || text.rfind("write", 0) == 0 ||
                text.rfind("tc", 0) == 0) {
                lineCalls.push_back(text);
            }
        }
        EXPECT_EQ(lineCalls, expected);
    }
}

// Closing names only the lines that are still up: on levels 0 and 2 RTS is asserted at rest, so
// both are dropped, while on 1 and 3 only DTR is. The break is ended only on the levels that use
// it, after a tcdrain.
TEST_F(SerialDeviceTest, ClosingDropsTheLinesAndTheBreakOnceOnly) {
    struct Case {
        int level;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {"ioctl TIOCMBIC DTR RTS", "tcdrain", "ioctl TIOCCBRK"}},
        {1, {"ioctl TIOCMBIC DTR", "tcdrain", "ioctl TIOCCBRK"}},
        {2, {"ioctl TIOCMBIC DTR RTS"}},
        {3, {"ioctl TIOCMBIC DTR"}},
    };
    for (const Case& level : cases) {
        SCOPED_TRACE("level " + std::to_string(level.level));
        OpenAtLevel(level.level);
        CloseIrPort();
        EXPECT_EQ(Texts(), level.calls);
        EXPECT_EQ(fake.lines & (TIOCM_DTR | TIOCM_RTS), 0);
        EXPECT_FALSE(fake.breakOn);
        fake.calls.clear();
        CloseIrPort();
        EXPECT_TRUE(fake.calls.empty()) << "the same values again change nothing";
    }
}

// 0x42 is the break bit 0x40 with 0x02 for seven data bits. The new word length goes through
// tcsetattr, which ends a break, so the break must be made again afterwards, and the register must
// read back as written.
TEST_F(SerialDeviceTest, ABreakSurvivesANewWordLength) {
    constexpr uint16_t LineControlPort = Com1Base + 3;
    OpenAtLevel(1);  // break on, 9,600 baud 8N1
    WritePort(LineControlPort, 0x40 | 0x02);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"tcsetattr TCSADRAIN 9600 7N1 CLOCAL", "tcdrain",
                                                 "ioctl TIOCSBRK"}));
    EXPECT_TRUE(fake.breakOn);
    EXPECT_EQ(ReadPort(LineControlPort), 0x42);
}

// The result is CTS combined with the mask by exclusive or: CTS on gives 1 with mask 0 and 0 with
// mask 1. One call has to cost exactly one TIOCMGET, as the polling loops depend on its speed.
TEST_F(SerialDeviceTest, TheReceiverIsOneModemLineReadPerCall) {
    struct Case {
        bool clearToSend;
        uint8_t receiverMask;
        uint8_t active;
    };
    const Case cases[] = {{true, 0, 1}, {false, 0, 0}, {true, 1, 0}, {false, 1, 1}};
    OpenAtLevel(1);
    for (const Case& line : cases) {
        fake.lines = line.clearToSend ? TIOCM_CTS : 0;
        irSettings.receiverMask = line.receiverMask;
        fake.calls.clear();
        EXPECT_EQ(ReceiverActive(), line.active)
            << line.clearToSend << " " << int(line.receiverMask);
        EXPECT_EQ(Texts(), std::vector<std::string>{"ioctl TIOCMGET"});
    }
}

// The change bits report what happened since the previous look and are cleared by the read: 0xFB
// first, 0xF0 when nothing moved, 0x0F once the inputs drop. A rising ring indicator sets no
// change bit, which is why 0x04 is absent from the first value.
TEST_F(SerialDeviceTest, TheModemStatusRegisterShowsEveryInputLineAndItsChanges) {
    OpenAtLevel(1);
    fake.lines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
    // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80; delta CTS 0x01, delta DSR 0x02, delta DCD 0x08.
    EXPECT_EQ(ReadPort(ModemStatusPort), 0xF0 | 0x01 | 0x02 | 0x08);
    EXPECT_EQ(ReadPort(ModemStatusPort), 0xF0);
    fake.lines = 0;
    // The ring indicator's trailing edge is 0x04.
    EXPECT_EQ(ReadPort(ModemStatusPort), 0x01 | 0x02 | 0x04 | 0x08);
}

TEST_F(SerialDeviceTest, CarrierBytesOfAMarkLeaveBackToBackAndNoMoreThanItAsksFor) {
    // Level 3: RTS asserted during marks, the carrier on TxD.
    OpenAtLevel(3);
    StartTickClock();
    const int markMicroseconds[] = {600, 1200};
    PulseTable table{};
    auto ticks = [](int microseconds) {
        // Rounds to the nearest tick by adding half a million before the division. The product is
        // made in 64 bits because 10,000 us times more than a million ticks per second does not
        // fit in 32.
        return static_cast<uint16_t>((int64_t{microseconds} * TicksPerSecond + 500000) / 1000000);
    };
    table.duration[1] = ticks(markMicroseconds[0]);
    table.duration[2] = ticks(600);
    table.duration[3] = ticks(markMicroseconds[1]);
    table.duration[4] = 0;
    fake.calls.clear();
    TransmitPulseTrain(table, ticks(10000));

    // The calls that switch the transmitter or send, in their order.
    std::vector<FakeCall> line;
    // Both the mark's start and its end contain "RTS" in their text, so the list alternates
    // between a switch on, the carrier bytes and a switch off.
    for (const FakeCall& call : fake.calls) {
        if (call.text.find("RTS") != std::string::npos || call.text.rfind("write", 0) == 0) {
            line.push_back(call);
        }
    }
    size_t position = 0;
    for (int mark : markMicroseconds) {
        SCOPED_TRACE("mark of " + std::to_string(mark) + " us");
        // As many frames as fill the mark, to the nearest whole frame.
        int frames = static_cast<int>((int64_t{mark} * 1000 + 78125 / 2) / 78125);
        ASSERT_LT(position, line.size());
        EXPECT_EQ(line[position].text, "ioctl TIOCMBIS RTS");
        ++position;
        // Guards the indexing in the loop below: a train with too few bytes ends the test here
        // instead of reading past the list.
        ASSERT_LE(position + frames, line.size());
        VirtualTime first = line[position].time;
        for (int frame = 1; frame <= frames; ++frame) {
            const FakeCall& call = line[position + frame - 1];
            ASSERT_EQ(call.text, "write 0x12") << "frame " << frame;
            // Frame 3 has to leave between 78.125 and 156.25 us after the first, and frame 8
            // between 468.75 and 546.875 us. Earlier would find the transmitter still full, and
            // later would leave a gap in the carrier.
            if (frame >= 3) {
                // Not before the byte ahead of it starts shifting out, and before it is through.
                EXPECT_GE(call.time - first, (frame - 2) * CarrierFrame) << "frame " << frame;
                EXPECT_LT(call.time - first, (frame - 1) * CarrierFrame) << "frame " << frame;
            } else {
                // The first two bytes may go at once: one is shifting out while the other waits in
                // the holding register.
                EXPECT_LT(call.time - first, CarrierFrame) << "frame " << frame;
            }
        }
        position += frames;
        ASSERT_LT(position, line.size());
        EXPECT_EQ(line[position].text, "ioctl TIOCMBIC RTS") << "no byte beyond the mark";
        ++position;
    }
    // Nothing may be left over, so there is no third mark and no stray switch after the last one.
    EXPECT_EQ(position, line.size());
}

// One way for an opening to fail, with the text the user should read. Entries that give no slot
// type get "4", as for a slot with a UART.
struct OpenFailure {
    const char* call;  // the call that fails, or a sysfs text
    int error;
    const char* reason;
    const char* slotType = "4\n";  // what sysfs says of the slot: 0 when no UART answered
};

// The failures strike at successive steps of the opening, so the cleanup has to match how far it
// got. When TIOCMBIC fails, for instance, the port is already claimed and its settings changed,
// and both must be undone.
TEST_F(SerialDeviceTest, EveryWayOfNotBeingAPortIsExplainedAndLeavesNothingOpen) {
    const OpenFailure failures[] = {
        {"open", ENOENT, "no such file; RODAZIRO_COM1 must name the serial device"},
        {"open", EACCES, "permission denied; serial ports belong to the group 'dialout'"},
        {"open", EBUSY,
         "held by another program, which has it open exclusively; fuser -v /dev/fake shows "
         "which"},
        {"tcgetattr", ENOTTY, "not a tty"},
        {"tcgetattr", EIO, "reading its settings failed: Input/output error"},
        // As the kernel does it: the open of an empty slot succeeds, every call after it fails.
        {"tcgetattr", EIO, "no UART in this slot", "0\n"},
        {"type 0", 0, "no UART in this slot", "0\n"},
        {"ioctl TIOCMGET", EIO, "no UART in this slot"},
        {"ioctl TIOCMGET", ENOTTY, "no modem lines"},
        {"ioctl TIOCMGET", EINVAL, "no modem lines"},
        {"tcsetattr", EIO, "setting the line failed: Input/output error"},
        {"ioctl TIOCMBIC", EIO, "switching the modem lines failed: Input/output error"},
    };
    for (const OpenFailure& failure : failures) {
        SCOPED_TRACE(std::string(failure.call) + " " + std::strerror(failure.error));
        Start();
        // Changing the file after Start() is early enough, because it is read only when OpenIrPort
        // makes the first port access.
        fake.files["/sys/class/tty/fake/type"] = failure.slotType;
        // An error of 0 means that no call fails; that case refuses the port on the slot type
        // alone.
        if (failure.error != 0) {
            fake.failures[failure.call] = failure.error;
        }
        irSettings.transmitterMode = 0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(OpenIrPort(1));
        std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(irSettings.portBase, 0);
        EXPECT_NE(reported.find(std::string("COM1: /dev/fake: ") + failure.reason),
                  std::string::npos)
            << reported;
        EXPECT_EQ(fake.openDescriptors, 0);
        EXPECT_FALSE(fake.exclusive) << "no claim is left behind";
        EXPECT_EQ(fake.settings.c_cflag, FakeKernel::CookedSettings().c_cflag)
            << "the settings are as found";
    }
}

// Unlike CloseIrPort, the release names both lines although RTS is already down, and it ends the
// break without draining. Settings and claim are given back before the close, since both need the
// open descriptor.
TEST_F(SerialDeviceTest, TheEndOfARunPutsThePortBackAsFound) {
    OpenAtLevel(0);
    SetTransmitter(1);
    fake.calls.clear();
    StopPlatform();
    ASSERT_EQ(fake.calls.size(), 5u);
    EXPECT_EQ(fake.calls[0].text, "ioctl TIOCMBIC DTR RTS");
    EXPECT_EQ(fake.calls[1].text, "ioctl TIOCCBRK");
    // Only the start is compared here; the restored values are checked field by field below.
    EXPECT_EQ(fake.calls[2].text.rfind("tcsetattr TCSADRAIN", 0), 0u);
    EXPECT_EQ(fake.calls[3].text, "ioctl TIOCNXCL");
    EXPECT_EQ(fake.calls[4].text, "close");
    termios found = FakeKernel::CookedSettings();
    EXPECT_EQ(fake.settings.c_cflag, found.c_cflag);
    EXPECT_EQ(fake.settings.c_lflag, found.c_lflag);
    EXPECT_EQ(fake.settings.c_iflag, found.c_iflag);
    EXPECT_EQ(fake.settings.c_oflag, found.c_oflag);
    EXPECT_EQ(fake.lines & (TIOCM_DTR | TIOCM_RTS), 0);
    EXPECT_FALSE(fake.breakOn);
    EXPECT_FALSE(fake.exclusive) << "the next program may open it";
    EXPECT_EQ(fake.openDescriptors, 0);
}

// Two programs switching the same lines would garble each other's messages: the port is the
// program's alone while it runs, and a port that another program holds is refused untouched.
// The fake shows what a real second program cannot: the holder that /proc reveals, and root,
// whom TIOCEXCL does not keep out.
// What the port was asked after the call that failed, as the program's end step finds it: the
// step runs first in the orderly end, before the port is released.
std::string failingCall;
// Prints the end status and the calls logged after the first one that matches failingCall. With a
// port left alone after its failure the line ends right after the colon, which the test's pattern
// demands.
void ShowCallsAfterTheFailure(int status) {
    std::string text = "end step " + std::to_string(status) + ":";
    bool after = false;
    for (const FakeCall& call : fake.calls) {
        if (after) {
            text += " " + call.text;
        }
        // Updated after the printing, so the failed call itself is not listed.
        after = after || call.text.rfind(failingCall, 0) == 0;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

// EXPECT_EXIT runs its statement in a child process, so the exit and the changes to the fake do
// not touch the test itself. The pattern covers the whole error output from ^ to $, and a second
// message would break it.
TEST_F(SerialDeviceTest, APortThatStopsWorkingIsSaidOnceAndEndsTheRunWithStatusOne) {
    const uint16_t ticks600Microseconds = 716;
    const struct {
        const char* what;
        int level;
        const char* call;  // fails with the error
        int error;
        bool receive;  // a capture, else two transmissions
        const char* message;
    } cases[] = {
        {"hung up while RTS lights", 1, "ioctl TIOCMBIS RTS", EIO, false,
         "switching the modem lines failed: Input/output error"},
        {"hung up while RTS lights, level 0", 0, "ioctl TIOCMBIC RTS", EIO, false,
         "switching the modem lines failed: Input/output error"},
        {"unplugged while the carrier goes out", 3, "write", ENODEV, false,
         "sending a byte failed: No such device"},
        {"hung up while receiving", 1, "ioctl TIOCMGET", EIO, true,
         "reading the modem lines failed: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenAtLevel(c.level);
        StartTickClock();
        // Set only after the port is open, because the opening itself uses calls such as TIOCMGET
        // and would otherwise be refused.
        fake.failures[c.call] = c.error;
        failingCall = c.call;
        SetEndStep(ShowCallsAfterTheFailure);
        PulseTable table{};
        table.duration[1] = ticks600Microseconds;
        table.duration[2] = ticks600Microseconds;
        table.duration[3] = ticks600Microseconds;
        // Once, and nothing more asked of the port before its release.
        EXPECT_EXIT(
            {
                if (c.receive) {
                    PulseTable captured{};
                    CapturePulseTrain(captured, SonyMinPulse, SonyMaxPulse, TicksPerSecond, false);
                } else {
                    // Sent twice so that a program that carried on after the failure would report
                    // again or reach the exit with status 0, and either fails the test.
                    TransmitPulseTrain(table, ticks600Microseconds);
                    TransmitPulseTrain(table, ticks600Microseconds);
                }
                std::_Exit(0);
            },
            testing::ExitedWithCode(1),
            std::string("^rodaziro: COM1: /dev/fake: ") + c.message + "\nend step 1:\n$");
    }
}

// Covers both ways of learning of the hold: open fails with EBUSY, or open succeeds and TIOCGEXCL
// reports the claim. In the second case the descriptor must be closed again without clearing the
// other program's claim.
TEST_F(SerialDeviceTest, APortHeldByAnotherProgramIsRefusedUntouchedWithTheHolder) {
    struct HeldCase {
        const char* what;
        bool openBusy;  // EBUSY from open; otherwise open succeeds and TIOCGEXCL shows the hold
        pid_t holder;
        const char* reason;
    };
    const HeldCase cases[] = {
        {"busy, holder unseen", true, -1,
         "COM1: /dev/fake: held by another program, which has it open exclusively; fuser -v "
         "/dev/fake shows which"},
        {"busy, holder seen", true, 4242,
         "COM1: /dev/fake: held by another program, which has it open exclusively (process 4242 "
         "minicom)"},
        {"opened by root despite the hold", false, 4242,
         "COM1: /dev/fake: held by another program, which has it open exclusively (process 4242 "
         "minicom)"},
    };
    for (const HeldCase& test : cases) {
        SCOPED_TRACE(test.what);
        Start();
        fake.holder = test.holder;
        // The trailing newline is as in /proc; the expected "(process 4242 minicom)" shows that it
        // has to be stripped.
        fake.files["/proc/4242/comm"] = "minicom\n";
        if (test.openBusy) {
            fake.failures["open"] = EBUSY;
        } else {
            fake.exclusive = true;
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(OpenIrPort(1));
        std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(irSettings.portBase, 0);
        EXPECT_NE(reported.find(std::string(test.reason) + "\n"), std::string::npos) << reported;
        EXPECT_EQ(fake.openDescriptors, 0);
        EXPECT_EQ(fake.exclusive, !test.openBusy) << "the holder's claim stays";
        for (const std::string& text : Texts()) {
            EXPECT_EQ(text.rfind("tcsetattr", 0), std::string::npos) << "settings untouched";
            // This shortened prefix matches TIOCMBIS and TIOCMBIC alike.
            EXPECT_EQ(text.rfind("ioctl TIOCMBI", 0), std::string::npos) << "lines untouched";
            EXPECT_NE(text, "ioctl TIOCEXCL");
            EXPECT_NE(text, "ioctl TIOCNXCL");
        }
    }
    // The counterpart with nobody holding the port, so that the refusals above cannot come from a
    // driver that refuses everything.
    Start();
    ASSERT_TRUE(OpenIrPort(1));
    EXPECT_TRUE(fake.exclusive) << "a free port is claimed while the program runs";
}

// The kernel writes its messages to the system console; on that port they reach the
// transmitter's line in the middle of the program's signals. Such a port works, with a warning.
TEST_F(SerialDeviceTest, TheSystemConsoleWorksWithAWarningThatSaysHowItIsKnown) {
    struct ConsoleCase {
        const char* what;
        const char* path;
        const char* commandLine;
        const char* activeConsoles;
        const char* warning;  // nullptr: none
    };
    const ConsoleCase cases[] = {
        {"console= on the command line", "/dev/fake",
         "BOOT_IMAGE=/vmlinuz root=/dev/sda1 console=tty0 console=fake,115200n8 quiet\n", "tty0\n",
         "COM1: /dev/fake: this is the system console (console=fake on the kernel's command "
         "line)"},
        {"the active consoles", "/dev/fake", "root=/dev/sda1\n", "tty0 fake\n",
         "COM1: /dev/fake: this is the system console (/sys/class/tty/console/active lists "
         "fake)"},
        {"/dev/console itself", "/dev/console", "", "",
         "COM1: /dev/console: this is the system console (it is /dev/console)"},
        {"another port as console", "/dev/fake", "console=fake1,115200 console=xfake\n",
         "tty0 fake1\n", nullptr},
    };
    for (const ConsoleCase& test : cases) {
        SCOPED_TRACE(test.what);
        Start(test.path);
        // Put in place after Start() and before OpenIrPort, whose first port access reads both
        // files.
        fake.files["/proc/cmdline"] = test.commandLine;
        fake.files["/sys/class/tty/console/active"] = test.activeConsoles;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(OpenIrPort(1));
        std::string reported = testing::internal::GetCapturedStderr();
        if (test.warning == nullptr) {
            EXPECT_EQ(reported.find("console"), std::string::npos) << reported;
        } else {
            EXPECT_NE(reported.find(test.warning), std::string::npos) << reported;
            EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        }
    }
}

// The first section reads the limits, locks memory and fetches the affinity mask; a later one
// repeats only the pinning and the priority. Memory stays locked between sections and is released
// when the run stops. The thread is pinned before its priority rises, and the priority falls
// before the old mask returns.
TEST_F(SerialDeviceTest, ATimedSectionRunsLockedPinnedAndAtRealTimePriority) {
    OpenAtLevel(1);
    DisableInterrupts();
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "read /proc/sys/kernel/sched_rt_period_us",
                           "read /proc/sys/kernel/sched_rt_runtime_us",
                           "mlockall MCL_CURRENT",
                           "getaffinity",
                           "getcpu",
                           "setaffinity 2",
                           "setscheduler SCHED_FIFO 1",
                       }));
    fake.calls.clear();
    EnableInterrupts();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"setscheduler SCHED_OTHER 0", "setaffinity 0 1 2 3"}));

    fake.calls.clear();
    DisableInterrupts();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"getcpu", "setaffinity 2", "setscheduler SCHED_FIFO 1"}));

    // A run that ends inside a section, on a signal, leaves the process as it found it.
    fake.calls.clear();
    StopPlatform();
    std::vector<std::string> texts = Texts();
    // Needed before the range below, which takes the first three elements. The calls that release
    // the port may follow them.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
              (std::vector<std::string>{"setscheduler SCHED_OTHER 0", "setaffinity 0 1 2 3",
                                        "munlockall"}));
}

// A service that waits for light all day holds no CPU at real-time priority, and says nothing
// of a priority it never asks for.
TEST_F(SerialDeviceTest, ARunWithoutRealTimeSectionsKeepsNormalScheduling) {
    // The second argument turns real-time sections off, and everything else is as in the other
    // runs.
    Start("/dev/fake", false);
    ASSERT_TRUE(OpenIrPort(1));
    fake.calls.clear();
    testing::internal::CaptureStderr();
    // Three rounds, so that a request or message made only on a later entry would be caught too.
    for (int section = 0; section < 3; ++section) {
        DisableInterrupts();
        ReceiverActive();
        EnableInterrupts();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const std::string& text : Texts()) {
        EXPECT_EQ(text.rfind("setscheduler", 0), std::string::npos) << text;
    }
    EXPECT_TRUE(InterruptsEnabled());
}

// Both the lock and the priority are refused, and the report about them has to fit on a single
// line. Later sections must neither ask nor complain again, and polling inside them goes on
// working.
TEST_F(SerialDeviceTest, WithoutPermissionTheSectionsSaySoOnceAndRunOn) {
    OpenAtLevel(1);
    fake.failures["setscheduler SCHED_FIFO"] = EPERM;
    fake.failures["mlockall"] = ENOMEM;
    testing::internal::CaptureStderr();
    for (int section = 0; section < 3; ++section) {
        DisableInterrupts();
        ReceiverActive();
        EnableInterrupts();
    }
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    EXPECT_NE(reported.find("real-time priority is not permitted"), std::string::npos);
    EXPECT_NE(reported.find("setcap cap_sys_nice+ep"), std::string::npos);
    EXPECT_NE(reported.find("RLIMIT_RTPRIO"), std::string::npos);
    EXPECT_NE(reported.find("memory is not locked"), std::string::npos);
    int attempts = 0;
    for (const std::string& text : Texts()) {
        // Counts requests for either policy, so the single attempt also shows that no return to
        // normal scheduling follows a priority that was never granted.
        attempts += text.rfind("setscheduler", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(attempts, 1) << "refused once, not asked again";
    EXPECT_TRUE(InterruptsEnabled());
}

// A capture polls the receiver for seconds on end; the time at real-time priority within any
// period must stay below the runtime the kernel allows, or the kernel stalls the process.
TEST_F(SerialDeviceTest, ALongSectionNeverOverrunsTheKernelsRealTimeBudget) {
    // Period and runtime repeat the microsecond values in the fake's /proc files and must change
    // along with them. The section is three and a half periods long, so the budget has to run out
    // within it.
    const VirtualTime period = 1000000 * QuantaPerMicrosecond;
    const VirtualTime runtime = 950000 * QuantaPerMicrosecond;
    const VirtualTime section = 3500000 * QuantaPerMicrosecond;
    OpenAtLevel(1);
    fake.calls.clear();
    DisableInterrupts();
    VirtualTime start = MachineTime();
    while (MachineTime() - start < section) {
        // Moves virtual time on by 1 ms per poll, so the section of 3.5 s takes no real waiting.
        // The poll gives the driver a chance to leave or resume real-time priority.
        AdvanceMachineTime(1000 * QuantaPerMicrosecond);
        ReceiverActive();
    }
    EnableInterrupts();
    auto stretches = RealTimeStretches();
    ASSERT_GE(stretches.size(), 2u) << "back to real time once the budget has grown";
    VirtualTime total = 0;
    for (const auto& [from, to] : stretches) {
        total += to - from;
        // The worst period is one that ends where a stretch ends.
        VirtualTime used = 0;
        // Adds up the real-time parts that fall into the period ending at this stretch's end. With
        // stretches of 0 to 0.9 s and 1.0 to 1.9 s, the window for the second runs from 0.9 to 1.9
        // s and holds 0.9 s, below the limit of 0.95 s.
        for (const auto& [otherFrom, otherTo] : stretches) {
            VirtualTime overlapFrom = std::max(otherFrom, to - period);
            VirtualTime overlapTo = std::min(otherTo, to);
            // A stretch wholly outside the window gives a negative length, which must count as
            // zero and not reduce the sum.
            used += std::max<VirtualTime>(0, overlapTo - overlapFrom);
        }
        EXPECT_LT(used, runtime);
    }
    EXPECT_GT(total, section / 2) << "most of the section runs at real-time priority";
}

// A runtime of -1 tells that the kernel sets no limit, so the section must not step down at all:
// exactly one stretch, lasting at least the three seconds polled.
TEST_F(SerialDeviceTest, WithoutThrottlingALongSectionStaysAtRealTimePriority) {
    OpenAtLevel(1);
    // Early enough after the opening, since the limits are first read when a timed section begins.
    fake.files["/proc/sys/kernel/sched_rt_runtime_us"] = "-1\n";
    fake.calls.clear();
    DisableInterrupts();
    VirtualTime start = MachineTime();
    while (MachineTime() - start < 3 * QuantaPerSecond) {
        AdvanceMachineTime(1000 * QuantaPerMicrosecond);
        ReceiverActive();
    }
    EnableInterrupts();
    auto stretches = RealTimeStretches();
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_GE(stretches[0].second - stretches[0].first, 3 * QuantaPerSecond);
}

// The program itself, with devices that are no IR port.
struct WrongDevice {
    const char* what;
    std::string path;
    const char* reason;
};

// Runs the real program with the path in RODAZIRO_COM1 and checks three things: exit status 1,
// "com1 error" on standard output, and the detailed reason on standard error.
void ExpectComError(const WrongDevice& device) {
    SCOPED_TRACE(device.what);
    ProgramResult result = RunRodaziro({"1", "1", "x.sny"}, "", {{"RODAZIRO_COM1", device.path}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("com1 error"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("COM1: " + device.path + ": " + device.reason), std::string::npos)
        << result.err;
}

// Both ends of the pseudo-terminal stay open until the program runs are over; otherwise its path
// would vanish and the first case would report a missing file.
TEST(SerialDeviceProgram, ADeviceThatIsNoPortEndsWithComErrorAndTheReason) {
    int master = -1;
    int slave = -1;
    char terminal[128];
    ASSERT_EQ(openpty(&master, &slave, terminal, nullptr, nullptr), 0);
    TempDir dir;
    const WrongDevice devices[] = {
        {"a pseudo-terminal", terminal, "no modem lines"},
        {"a plain file", dir.Write("plain", "text\n"), "not a tty"},
        {"a missing path", "/dev/does-not-exist", "no such file"},
    };
    for (const WrongDevice& device : devices) {
        ExpectComError(device);
    }
    close(slave);
    close(master);
}

TEST(SerialDeviceProgram, ADeviceWithoutPermissionNamesTheGroup) {
    // Root is not bound by the file's mode, so the open would succeed and the message under test
    // would not appear.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may open anything";
    }
    TempDir dir;
    std::string path = dir.Write("locked", "");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ExpectComError(
        {"a file without permission", path, "permission denied; serial ports belong to"});
}

// The look through /proc against the real kernel: a child holds a terminal open, and that child
// is the one found, never the asking process itself.
TEST(SerialDeviceProgram, TheHolderOfADeviceIsFoundInProc) {
    int master = -1;
    int slave = -1;
    char terminal[64];
    ASSERT_EQ(openpty(&master, &slave, terminal, nullptr, nullptr), 0);
    EXPECT_EQ(kernelSerialSystem.processHolding(terminal), -1) << "only this process holds it";
    // The child inherits both descriptors, so it holds the terminal from its first moment and the
    // search needs no waiting for it to open anything.
    pid_t child = fork();
    if (child == 0) {
        pause();
        // Leaves the child without running the test framework's exit handlers a second time,
        // should a signal end the pause.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(kernelSerialSystem.processHolding(terminal), child);
    // The child sleeps until killed, and waitpid then reaps it so that no zombie stays behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(slave);
    close(master);
    EXPECT_EQ(kernelSerialSystem.processHolding("/dev/does-not-exist"), -1);
}

// For a person with a 16550 port: RODAZIRO_TEST_PORT=/dev/ttyS0. The UART's loopback connects
// RTS to CTS inside the chip, so every edge the transmitter makes must come back on the receiver
// within the polling resolution the timing check accepts, 0.1 ms. An emulated machine is slower
// and states its own bound in RODAZIRO_TEST_LATENCY_US; a busy host holds its processors up now
// and then, which makes an edge late once, where a slow or lost edge is late every time: the
// frame is sent again, up to ten times, until all its edges come back in time.
TEST(SerialDeviceHardware, LoopbackReturnsEveryRtsEdgeOnCtsInTime) {
    const char* port = std::getenv("RODAZIRO_TEST_PORT");
    // An empty variable counts as unset, so the test is skipped instead of trying to open an empty
    // path.
    if (port == nullptr || port[0] == '\0') {
        GTEST_SKIP() << "no port: set RODAZIRO_TEST_PORT to a 16550 serial device";
    }
    constexpr int LoopbackLine = 0x8000;  // TIOCM_LOOP: the UART's MCR loop bit
    int64_t latencyMicroseconds = 100;
    if (const char* bound = std::getenv("RODAZIRO_TEST_LATENCY_US"); bound != nullptr) {
        latencyMicroseconds = std::atoll(bound);
        // atoll gives 0 for text that is not a number, so this rejects a mistyped bound as well as
        // a zero or negative one.
        ASSERT_GT(latencyMicroseconds, 0) << "RODAZIRO_TEST_LATENCY_US=" << bound;
    }
    // Rounds up to whole ticks, so the bound is not made stricter than asked: 100 us is about
    // 119.3 ticks and becomes 120.
    const TickCount LargestLatency =
        static_cast<TickCount>((latencyMicroseconds * TicksPerSecond + 999999) / 1000000);
    // Opened before the platform starts, because the program claims the port exclusively and a
    // later open could be refused. This descriptor switches the loopback on now and off at the
    // end.
    int loop = open(port, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(loop, 0) << port << ": " << std::strerror(errno);
    int loopback = LoopbackLine;
    ASSERT_EQ(ioctl(loop, TIOCMBIS, &loopback), 0) << std::strerror(errno);

    PlatformOptions options = TestOptions();
    // A real port needs real time; the virtual clock of the other tests would say nothing about
    // latency.
    options.clock = ClockKind::Host;
    options.com[0] = {ComKind::Serial, port};
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.transmitterMode = 0;  // level 1: RTS asserted during marks
    irSettings.receiverMask = 0;     // receiver active while CTS is asserted
    ASSERT_TRUE(OpenIrPort(1));
    StartTickClock();
    // A Sony header and two bits: 2.4 ms, then 0.6 ms spaces and marks of 0.6 and 1.2 ms.
    const TickCount durations[] = {2864, 716, 716, 716, 1432, 716};
    constexpr int Attempts = 10;
    TickCount latencies[6] = {};
    bool seen[6] = {};
    int attempts = 0;
    bool inTime = false;
    while (!inTime && attempts < Attempts) {
        ++attempts;
        DisableInterrupts();
        ResetTickCount();
        // Deadlines add up from this single start, so a late edge does not push back the ones
        // after it.
        TickCount deadline = ReadTicks();
        for (int entry = 0; entry < 6; ++entry) {
            uint8_t mark = entry % 2 == 0 ? 1 : 0;
            // From before the switch to the clock reading after the poll that saw it come back:
            // the whole round trip through the driver, as a capture would date the edge.
            TickCount switched = ReadTicks();
            SetTransmitter(mark);
            TickCount now = switched;
            bool back = false;
            do {
                back = ReceiverActive() == mark;
                now = ReadTicks();
            } while (!back && now - switched <= LargestLatency * 10);
            seen[entry] = back;
            latencies[entry] = now - switched;
            deadline += durations[entry];
            WaitUntilTicks(deadline);
        }
        SetTransmitter(0);
        EnableInterrupts();
        // Starts as true and is cleared by any edge that was lost or late, so one bad edge is
        // enough to send the frame again.
        inTime = true;
        for (int entry = 0; entry < 6; ++entry) {
            inTime = inTime && seen[entry] && latencies[entry] <= LargestLatency;
        }
    }
    // The port is closed and released first; loopback is switched off last, through the separate
    // descriptor that has stayed open for it.
    CloseIrPort();
    StopPlatform();
    loopback = LoopbackLine;
    ioctl(loop, TIOCMBIC, &loopback);
    close(loop);

    TickCount largest = 0;
    // The arrays hold the last attempt only, so earlier frames with a late edge do not count once
    // a frame has come through in time.
    for (int entry = 0; entry < 6; ++entry) {
        EXPECT_TRUE(seen[entry]) << "edge " << entry;
        EXPECT_LE(latencies[entry], LargestLatency) << "edge " << entry;
        largest = std::max(largest, latencies[entry]);
    }
    std::cout << "largest latency of an edge: " << largest << " ticks, bound " << LargestLatency
              << " ticks, attempt " << attempts << "\n";
}

}  // namespace

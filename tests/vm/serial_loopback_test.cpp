// The program on a real 16550 behind the kernel's 8250 driver, with the UART in loopback (RTS
// back on CTS inside the chip): its transmissions come back through the program's own capture
// and decoder in this process, on another CPU. Run in the test machine (tests/vm), or by a
// person with a 16550 port: RODAZIRO_TEST_PORT=/dev/ttyS0. The modes cannot listen while they
// send, so the program sends and this process captures.

#include <fcntl.h>
#include <linux/serial.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/bit_pattern.h"
#include "common/ir_settings.h"
#include "common/pulse_table.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/io_ports.h"
#include "platform/platform.h"
#include "pulse/capture.h"
#include "sony/sony_decoder.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

constexpr int LoopbackLine = 0x8000;  // TIOCM_LOOP: the UART's MCR loop bit
constexpr auto StartPatience = std::chrono::seconds(20);
constexpr auto EndPatience = std::chrono::seconds(20);
// The capture is waiting before the first key reaches the program.
constexpr auto KeyDelay = std::chrono::milliseconds(100);

struct KeyCode {
    char hotkey;
    std::string bits;  // as in the key-code file, bit 1 first
};

std::string BitsText(const BitPattern& bits, int bitCount) {
    std::string text;
    for (int bit = 1; bit <= bitCount; ++bit) {
        text += bits.bit[bit] != 0 ? '1' : '0';
    }
    return text;
}

// What was captured, in microseconds, for a message that did not decode.
std::string TableText(const PulseTable& table) {
    std::string text = "marks and spaces:";
    for (int position = 1; position <= PulseTableLength && table.duration[position] != 0;
         ++position) {
        text += " " + std::to_string(int64_t{table.duration[position]} * 1000000 / TicksPerSecond);
    }
    return text;
}

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// How long this thread has waited, runnable, for a processor, by the kernel's own account
// (/proc/thread-self/schedstat: time run, time waited, times run).
int64_t WaitedToRunNanoseconds() {
    std::ifstream account("/proc/thread-self/schedstat");
    int64_t ran = 0;
    int64_t waited = -1;
    account >> ran >> waited;
    return waited;
}

// The longest time this thread waited for a processor between two of its samples, as the
// kernel counts it: the kernel's throttling holds a real-time task back so, while a processor
// of the emulated machine that the host holds up is no wait to the guest, which cannot see the
// host, so that a busy host does not show here.
struct LongestWait {
    int64_t wall = MonotonicNanoseconds();
    int64_t waited = WaitedToRunNanoseconds();
    int64_t longest = 0;
    int64_t longestGap = 0;  // of the clock alone, the host's hiccups included

    void Sample() {
        int64_t nowWall = MonotonicNanoseconds();
        int64_t nowWaited = WaitedToRunNanoseconds();
        longest = std::max(longest, nowWaited - waited);
        longestGap = std::max(longestGap, nowWall - wall);
        wall = nowWall;
        waited = nowWaited;
    }
};

void PinTo(int cpu) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    ASSERT_EQ(sched_setaffinity(0, sizeof only, &only), 0) << std::strerror(errno);
}

class SerialLoopback : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* given = std::getenv("RODAZIRO_TEST_PORT");
        if (given == nullptr || given[0] == '\0') {
            GTEST_SKIP() << "no port: set RODAZIRO_TEST_PORT to a 16550 serial device";
        }
        port = given;
        ASSERT_EQ(sched_getaffinity(0, sizeof originalCpus, &originalCpus), 0);
        for (int cpu = 0; cpu < CPU_SETSIZE && programCpu < 0; ++cpu) {
            if (CPU_ISSET(cpu, &originalCpus)) {
                (captureCpu < 0 ? captureCpu : programCpu) = cpu;
            }
        }
        if (programCpu < 0) {
            GTEST_SKIP() << "one CPU: the program and the capture both spin and need one each";
        }
        PinTo(captureCpu);
        loop = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(loop, 0) << port << ": " << std::strerror(errno);
        int loopback = LoopbackLine;
        ASSERT_EQ(ioctl(loop, TIOCMBIS, &loopback), 0) << std::strerror(errno);
    }

    void TearDown() override {
        StopPlatform();
        if (loop >= 0) {
            int loopback = LoopbackLine;
            ioctl(loop, TIOCMBIC, &loopback);
            close(loop);
        }
        if (captureCpu >= 0) {
            sched_setaffinity(0, sizeof originalCpus, &originalCpus);
        }
    }

    // The port opened in this process for capturing what the program sends on this level.
    void OpenForCapture(int level, int bitCount) {
        PlatformOptions options = TestOptions();
        options.clock = ClockKind::Host;
        options.com[0] = {ComKind::Serial, port};
        StartTestPlatform(options);
        ResetIrSettings();
        irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);  // the same idle line
        // Levels 1 and 3 assert RTS during marks, levels 0 and 2 drop it.
        irSettings.receiverMask = level % 2 == 1 ? 0 : 1;
        irSettings.bitCount = static_cast<int16_t>(bitCount);
        ASSERT_TRUE(OpenIrPort(1));
        // The platform holds its port exclusively, so that no second program disturbs it; here
        // the program is started on the same port on purpose, so this process lets the hold go.
        ASSERT_EQ(ioctl(loop, TIOCNXCL), 0) << std::strerror(errno);
        StartTickClock();
    }

    // The key-code file the program sends from, on the command line.
    std::string KeyFile(const std::vector<KeyCode>& keys) {
        std::string text = "Loopback (" + std::to_string(keys[0].bits.size()) + " bits)\n";
        for (const KeyCode& key : keys) {
            text += key.bits + ":" + key.hotkey + "\n";  // a digit or the next running letter
        }
        return dir.Write("loopback.sny", text);
    }

    // Starts the program sending from the file on this level, on its own CPU, and answers the
    // timing check's warning if it comes: an emulated machine is slower than the check accepts.
    std::unique_ptr<RunningRodaziro> StartProgram(int level, const std::string& keyFile) {
        auto program = std::make_unique<RunningRodaziro>(
            std::vector<std::string>{"1", std::to_string(level), keyFile},
            Environment{{"RODAZIRO_COM1", port}}, programCpu);
        if (program->WaitFor({"continue (y/n): ", "<ret> to quit"}, StartPatience) == 0) {
            program->Send("y\n");
            program->WaitFor({"<ret> to quit"}, StartPatience);
        }
        return program;
    }

    // Types the keys once the capture is surely waiting; from the program's CPU, since this one
    // is held by the capture at real-time priority. The thread starts there, so that it never
    // waits for this CPU.
    std::thread TypeLater(RunningRodaziro& program, const std::string& keys,
                          std::chrono::milliseconds delay) {
        PinTo(programCpu);
        std::thread typist([&program, keys, delay] {
            std::this_thread::sleep_for(delay);
            program.Send(keys);
        });
        PinTo(captureCpu);
        return typist;
    }

    struct Captured {
        bool decoded;
        std::string bits;
        double deviation;
        bool silence;  // no message began before the timeout
    };

    static Captured CaptureMessage(TickCount startTimeout) {
        PulseTable table{};
        TickCount pause = CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, startTimeout, false);
        if (pause <= 0) {
            return {false, "no message (" + std::to_string(pause) + ") " + TableText(table), 0,
                    pause == 0};
        }
        BitPattern bits{};
        double deviation = 0;
        if (!DecodeSonyMessage(table, bits, deviation)) {
            return {false, "no Sony message: " + TableText(table), deviation, false};
        }
        return {true, BitsText(bits, irSettings.bitCount), deviation, false};
    }

    std::string port;
    int loop = -1;
    cpu_set_t originalCpus{};
    int captureCpu = -1;
    int programCpu = -1;
    TempDir dir;
};

// Carrier frames in a mark, each 78.125 us (9 bits at 115,200 baud) as the program rounds them:
// the header of 2400 us takes 31, a 0's mark of 600 us 8, a 1's of 1200 us 15.
int CarrierFramesOf(const std::string& bits) {
    int frames = 31;
    for (char bit : bits) {
        frames += bit == '1' ? 15 : 8;
    }
    return frames;
}

// Ten key presses, thirty frames, on each level, through the 8250 driver and back through the
// UART's loopback, checked where the host's speed cannot change the outcome: the line is dark
// before and after, the light comes back on CTS while the program sends, and on the LED levels
// the driver sends exactly the carrier frames of the thirty frames, by its own count. How many
// frames come back whole enough to decode is the emulated machine's timing, not the program's:
// its UART path jitters by a few hundred microseconds now and then, beyond the decoder's
// tolerance of 240, and with a busy host by milliseconds (under TCG on two host cores 24 to 29 of
// 30 frames decoded on the RTS levels and 8 to 23 on the LED levels, with one busy loop on one of
// them none at all). That count is printed for benchmarks/run-loopback-benchmark, not judged.
TEST_F(SerialLoopback, EachLevelsLightComesBackOnCtsAndItsCarrierGoesOut) {
    struct Case {
        int level;
        std::string bits;
        bool carrier;  // the LED levels send carrier frames on TxD during every mark
    };
    const Case cases[] = {
        {0, "101010010000", false},
        {1, "101010000001100", false},
        {2, "01011000101101000111", true},
        {3, "000000010000", true},
    };
    const int presses = 10;
    const int frames = 3 * presses;  // a key press sends three frames
    // The light has stopped once this much darkness follows it; the frames of a round come
    // 45 ms apart, and the program sends the next key's at once.
    const TickCount darkAfterTicks = TicksPerSecond / 2;
    // However late a busy host makes the frames, they have all come by then.
    const int64_t longestRoundNanoseconds = 100000000 + frames * 45000000 + 10000000000;
    for (const Case& sent : cases) {
        SCOPED_TRACE("level " + std::to_string(sent.level));
        OpenForCapture(sent.level, static_cast<int>(sent.bits.size()));
        // Two keys of the same code, pressed in turn, so that no press is taken for a repeat.
        auto program = StartProgram(sent.level, KeyFile({{'1', sent.bits}, {'a', sent.bits}}));
        std::string typed;
        for (int press = 0; press < presses; ++press) {
            typed += press % 2 == 0 ? '1' : 'a';
        }
        EXPECT_EQ(ReceiverActive(), 0) << "the idle line is not dark";
        serial_icounter_struct before{};
        ASSERT_EQ(ioctl(loop, TIOCGICOUNT, &before), 0) << std::strerror(errno);

        int decoded = 0;
        int misread = 0;
        int broken = 0;
        bool stopped = false;
        double worst = 0;
        std::string failures;
        int64_t roundEnd = MonotonicNanoseconds() + longestRoundNanoseconds;
        std::thread typist = TypeLater(*program, typed, KeyDelay);
        for (int frame = 1; MonotonicNanoseconds() < roundEnd; ++frame) {
            bool lightSeen = decoded + misread + broken > 0;
            Captured message = CaptureMessage(lightSeen ? darkAfterTicks : TicksPerSecond * 5);
            if (message.silence) {
                stopped = lightSeen;
                break;
            }
            if (message.decoded && message.bits == sent.bits) {
                ++decoded;
                worst = std::max(worst, message.deviation);
            } else if (message.decoded) {
                ++misread;
                failures += "\n  frame " + std::to_string(frame) + ": misread " + message.bits;
            } else {
                ++broken;
                failures += "\n  frame " + std::to_string(frame) + ": " + message.bits;
            }
        }
        typist.join();
        EXPECT_GT(decoded + misread + broken, 0) << "no light came back on CTS";
        EXPECT_TRUE(stopped) << "the light did not stop after the frames";
        EXPECT_EQ(ReceiverActive(), 0) << "the line is not dark after the frames";
        std::cout << "level " << sent.level << ": " << decoded << " of " << frames
                  << " frames decoded to the bits sent, " << misread << " misread, worst deviation "
                  << worst << " units" << failures << "\n";

        program->Send("\r");
        ProgramResult result = program->Finish(EndPatience);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err.find("not permitted"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("failed"), std::string::npos) << result.err;
        tcdrain(loop);
        serial_icounter_struct after{};
        ASSERT_EQ(ioctl(loop, TIOCGICOUNT, &after), 0) << std::strerror(errno);
        EXPECT_EQ(after.tx - before.tx, sent.carrier ? frames * CarrierFramesOf(sent.bits) : 0)
            << "carrier frames the driver sent";
        StopPlatform();
    }
}

TEST_F(SerialLoopback, ATimedSectionRunsAtRealTimePriorityLockedAndOnOneCpu) {
    OpenForCapture(1, 12);
    DisableInterrupts();
    int policy = sched_getscheduler(0);
    cpu_set_t during{};
    sched_getaffinity(0, sizeof during, &during);
    std::ifstream status("/proc/self/status");
    std::string line;
    long lockedKilobytes = -1;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0) {
            lockedKilobytes = std::atol(line.c_str() + 6);
        }
    }
    EnableInterrupts();
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(CPU_COUNT(&during), 1);
    EXPECT_GT(lockedKilobytes, 0);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "normal scheduling between sections";
}

// The kernel stalls a CPU's real-time tasks once they have run for sched_rt_runtime_us of a
// period, unless another CPU lends it runtime (RT_RUNTIME_SHARE, off by default): so the other
// CPU spins at real-time priority too, as the program does while it sends. A timed section
// polling the receiver for seconds, as a capture does, is never stalled, since it goes on at
// normal priority before the budget is spent; a plain real-time loop is, for the rest of each
// period: 50 ms at the kernel's default setting. Measured as the kernel counts a thread's wait
// for a processor, which the emulated machine's hiccups (13 ms on a quiet host, 38 to 49 ms on a
// busy one, by the clock alone) do not enter; what the section waits for is the kernel's own
// threads where it drops to normal priority, a few milliseconds.
TEST_F(SerialLoopback, SecondsOfCaptureAreNeverStalledByTheKernelsThrottling) {
    std::ifstream runtimeSetting("/proc/sys/kernel/sched_rt_runtime_us");
    long runtimeMicroseconds = -1;
    runtimeSetting >> runtimeMicroseconds;
    if (runtimeMicroseconds < 0) {
        GTEST_SKIP() << "real-time tasks are not throttled here";
    }
    ASSERT_GE(WaitedToRunNanoseconds(), 0) << "the kernel keeps no account of waits (schedstat)";
    constexpr int64_t StallNanoseconds = 30000000;
    constexpr int64_t HiccupNanoseconds = 25000000;

    std::atomic<bool> spinning{true};
    PinTo(programCpu);
    std::thread otherCpu([&spinning] {
        sched_param realTime{};
        realTime.sched_priority = 1;
        sched_setscheduler(0, SCHED_FIFO, &realTime);
        while (spinning.load()) {
        }
    });
    PinTo(captureCpu);

    // The section first: the kernel's account of this CPU would still hold the plain loop's time.
    // A section that the kernel throttles waits in every second it runs; a wait the guest's own
    // threads caused after the host held it up does not come back, so a section that waited is
    // measured again, up to three times.
    OpenForCapture(1, 12);
    constexpr int SectionAttempts = 3;
    LongestWait section;
    for (int attempt = 1; attempt <= SectionAttempts; ++attempt) {
        DisableInterrupts();
        section = LongestWait();
        for (int64_t end = section.wall + 3000000000; section.wall < end;) {
            ReceiverActive();
            section.Sample();
        }
        EnableInterrupts();
        if (section.longest < HiccupNanoseconds) {
            break;
        }
        std::cout << "the section waited " << section.longest / 1000 << " us in attempt " << attempt
                  << "\n";
    }

    sched_param realTime{};
    realTime.sched_priority = 1;
    ASSERT_EQ(sched_setscheduler(0, SCHED_FIFO, &realTime), 0) << std::strerror(errno);
    LongestWait plainLoop;
    for (int64_t end = plainLoop.wall + 2000000000; plainLoop.wall < end;) {
        plainLoop.Sample();
    }
    sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
    spinning = false;
    otherCpu.join();

    EXPECT_GE(plainLoop.longest, StallNanoseconds)
        << "a plain real-time loop ran unstalled: the kernel does not throttle here";
    EXPECT_LT(section.longest, HiccupNanoseconds) << "the timed section was stalled";
    std::cout << "longest stall of a plain real-time loop " << plainLoop.longest / 1000
              << " us, of three seconds of timed section " << section.longest / 1000
              << " us; by the clock alone " << plainLoop.longestGap / 1000 << " and "
              << section.longestGap / 1000 << " us\n";
}

}  // namespace

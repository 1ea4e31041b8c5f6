// The paced clock on a stand-in for the host clock and the one wait's ppoll (ground_kernel.h):
// a host that moves only while the program sleeps, unless a test moves it, so that how far
// virtual time runs ahead, when the process sleeps and what ends a sleep are exact.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../ground/ground_kernel.h"
#include "platform/ground/virtual_clock.h"
#include "platform/io_ports.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "support/com1_registers.h"
#include "support/sim_session.h"

namespace {

constexpr int64_t Millisecond = 1000000;  // nanoseconds
constexpr VirtualTime AccessCost = 1000 * QuantaPerNanosecond;

// The sleeps of the process: the waits with a timeout.
int Sleeps() {
    int sleeps = 0;
    for (const FakePoll& poll : groundKernel.polls) {
        sleeps += poll.timeoutNanoseconds != 0 ? 1 : 0;
    }
    return sleeps;
}

class Pacing : public ::testing::Test {
  protected:
    void SetUp() override { StartOn(ClockKind::Paced); }
    void TearDown() override { StopPlatform(); }

    void StartOn(ClockKind clock, bool inputText = true) {
        StopPlatform();
        groundKernel = GroundKernel{};
        PlatformOptions options = TestOptions();
        options.clock = clock;
        options.useInputText = inputText;
        StartTestPlatform(options);
    }

    // Polls the receiver, one access of 1 us each.
    static void Poll(int accesses) {
        for (int access = 0; access < accesses; ++access) {
            ReadPort(com1::ModemStatus);
        }
    }

    StandInGroundKernel kernel;
};

TEST_F(Pacing, VirtualTimeRunsTheAllowanceAheadThenSleepsAndNeverJumps) {
    int64_t hostStart = groundKernel.now;
    VirtualTime start = MachineTime();
    constexpr int Accesses = 250000;  // 250 ms
    Poll(Accesses);
    EXPECT_EQ(MachineTime() - start, Accesses * AccessCost) << "every access its own time";
    // The host moved only while the process slept: it kept up with virtual time to within the
    // allowance, sleeping about that long each time.
    VirtualTime host = (groundKernel.now - hostStart) * QuantaPerNanosecond;
    EXPECT_LE(host, MachineTime() - start);
    EXPECT_GE(host, MachineTime() - start - PacingAllowance);
    int expected = static_cast<int>(Accesses * AccessCost / PacingAllowance);
    EXPECT_GE(Sleeps(), expected - 1);
    EXPECT_LE(Sleeps(), expected + 1);
    for (const FakePoll& poll : groundKernel.polls) {
        EXPECT_LE(poll.timeoutNanoseconds, (PacingAllowance + AccessCost) / QuantaPerNanosecond);
    }
}

TEST_F(Pacing, AHostStallWithinTheBoundIsRunThroughAndALongerOneJumps) {
    const struct {
        const char* what;
        int64_t stallMilliseconds;
        bool jumps;
    } stalls[] = {
        {"a busy host", 500, false},
        {"just within the bound", HostStallBound / QuantaPerMillisecond - 10, false},
        {"a machine that slept", HostStallBound / QuantaPerMillisecond + 10, true},
    };
    for (const auto& stall : stalls) {
        SCOPED_TRACE(stall.what);
        StartOn(ClockKind::Paced);
        Poll(10000);
        groundKernel.now += stall.stallMilliseconds * Millisecond;
        int sleepsBefore = Sleeps();
        VirtualTime before = MachineTime();
        constexpr int Accesses = 20000;
        Poll(Accesses);
        if (stall.jumps) {
            EXPECT_GE(MachineTime() - before, stall.stallMilliseconds * QuantaPerMillisecond);
        } else {
            EXPECT_EQ(MachineTime() - before, Accesses * AccessCost);
            EXPECT_EQ(Sleeps(), sleepsBefore) << "behind the host, the program runs";
        }
    }
}

// A pipe as standard input, for a test of the keyboard on the paced clock.
class StandardInputPipe {
  public:
    explicit StandardInputPipe(const std::string& text) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        saved = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        writer = ends[1];
    }
    ~StandardInputPipe() {
        dup2(saved, STDIN_FILENO);
        close(saved);
        close(writer);
    }
    StandardInputPipe(const StandardInputPipe&) = delete;
    StandardInputPipe& operator=(const StandardInputPipe&) = delete;

  private:
    int saved = -1;
    int writer = -1;
};

TEST_F(Pacing, AKeyEndsTheSleepWhenItComesAndIsSeenWithinAMillisecond) {
    StandardInputPipe input("k");
    StartOn(ClockKind::Paced, false);
    // The key is in the pipe, but the stand-in says so only from this host moment on.
    int64_t typed = groundKernel.now + 300 * Millisecond + 123456;
    groundKernel.readyAt[STDIN_FILENO] = {typed, POLLIN};
    bool seen = false;
    for (int sample = 0; sample < 1000000 && !seen; ++sample) {
        ReadPort(com1::ModemStatus);
        seen = KeyAvailable();
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(groundKernel.now, typed) << "the sleep ended when the key came, and no other began";
    // Virtual time when the key came, and when the program saw it.
    VirtualTime cameAt = -1;
    for (const FakePoll& poll : groundKernel.polls) {
        if (poll.ready > 0 && poll.endedAt == typed) {
            cameAt = poll.virtualAtEnd;
            break;
        }
    }
    ASSERT_GE(cameAt, 0) << "no sleep ended for the key";
    VirtualTime seenAt = MachineTime();
    EXPECT_LE(seenAt - cameAt, QuantaPerMillisecond);
    EXPECT_LE(seenAt - HostTimeAt(typed), PacingAllowance) << "virtual time ahead by the allowance";
    EXPECT_EQ(ReadKey(), 'k');
    StopPlatform();
}

void SayWhenTheEndCame(int) {
    std::fprintf(stderr, "ended at %lld\n", static_cast<long long>(groundKernel.now));
}

TEST_F(Pacing, ASignalEndsTheSleepWhenItComes) {
    int64_t sent = groundKernel.now + 200 * Millisecond + 4321;
    groundKernel.signalAt = sent;
    groundKernel.signalNumber = SIGTERM;
    SetEndStep(SayWhenTheEndCame);
    EXPECT_EXIT(
        {
            Poll(1000000);
            std::_Exit(0);  // the signal did nothing
        },
        testing::ExitedWithCode(128 + SIGTERM), "^ended at " + std::to_string(sent) + "\n$");
}

// A real serial port runs on the host clock, whose edges a sleep would lose: there the program
// polls and never sleeps.
TEST_F(Pacing, OnTheHostClockTheProgramPollsAndNeverSleeps) {
    StartOn(ClockKind::Host);
    groundKernel.tickPerRead = 1000;  // each reading of the host clock a microsecond later
    int64_t start = groundKernel.now;
    Poll(20000);
    EXPECT_GE(groundKernel.now - start, 20 * Millisecond);
    EXPECT_EQ(Sleeps(), 0);
}

}  // namespace

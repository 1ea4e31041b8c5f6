// A program without a keyboard that serves clients: the one wait's sources (its descriptors)
// looked at where a capture looks for a key and slept on while it waits for work, its own work
// found as a key, and the signals it chose to act on, on the fast clock's exact virtual time.

#include <pthread.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/ground/wait.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "pulse/capture.h"
#include "support/sim_session.h"

namespace {

class ServiceWaitTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(ends), 0);
        PlatformOptions options = TestOptions("typed keys that nobody reads");
        options.readsKeyboard = false;
        StartTestPlatform(options);
        ResetIrSettings();
        irSettings.comPort = 1;
        StartTickClock();
        ASSERT_TRUE(OpenIrPort(1));
        readyCount = 0;
        signalled = 0;
    }
    void TearDown() override {
        StopPlatform();
        close(ends[0]);
        close(ends[1]);
    }

    // A capture as the Sony echo makes it, in darkness: its result and how long it took.
    TickCount Capture(VirtualTime& took) {
        PulseTable table{};
        VirtualTime start = MachineTime();
        TickCount result =
            CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, true);
        took = MachineTime() - start;
        return result;
    }

    static void OnReady(int fd, short) {
        char byte;
        if (read(fd, &byte, 1) == 1) {
            ++readyCount;
            SetServiceWorkWaiting(true);
        }
    }

    static void OnSignal(int number) {
        signalled = number;
        SetServiceWorkWaiting(true);
    }

    int ends[2] = {-1, -1};
    static int readyCount;
    static int signalled;
};

int ServiceWaitTest::readyCount = 0;
int ServiceWaitTest::signalled = 0;

constexpr VirtualTime Millisecond = 1000 * QuantaPerMicrosecond;

TEST_F(ServiceWaitTest, WithoutAKeyboardNothingTypedEndsACapture) {
    VirtualTime took = 0;
    EXPECT_EQ(Capture(took), 0);
    EXPECT_GE(took, 1000 * Millisecond);
    EXPECT_FALSE(KeyAvailable());
}

TEST_F(ServiceWaitTest, AWatchedDescriptorThatIsReadyEndsACaptureWithinAMillisecond) {
    AddWaitSource(ends[0], POLLIN, OnReady);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    VirtualTime took = 0;
    EXPECT_EQ(Capture(took), -1);
    EXPECT_LE(took, 2 * Millisecond);
    EXPECT_EQ(readyCount, 1);

    // The work done, the next capture waits its whole second again; a forgotten descriptor is
    // not looked at.
    SetServiceWorkWaiting(false);
    RemoveWaitSource(ends[0]);
    ASSERT_EQ(write(ends[1], "y", 1), 1);
    EXPECT_EQ(Capture(took), 0);
    EXPECT_EQ(readyCount, 1);
}

TEST_F(ServiceWaitTest, ASignalTheProgramChoseEndsACaptureAndNotTheRun) {
    SetSignalAction(SIGHUP, OnSignal);
    raise(SIGHUP);
    VirtualTime took = 0;
    EXPECT_EQ(Capture(took), -1);
    EXPECT_LE(took, 2 * Millisecond);
    EXPECT_EQ(signalled, SIGHUP);
}

TEST_F(ServiceWaitTest, TheWaitForWorkEndsForADescriptorAndForASignal) {
    AddWaitSource(ends[0], POLLIN, OnReady);
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(write(ends[1], "x", 1), 1);
    });
    WaitForServiceWork();
    writer.join();
    EXPECT_EQ(readyCount, 1);

    SetServiceWorkWaiting(false);
    SetSignalAction(SIGTERM, OnSignal);
    pthread_t self = pthread_self();
    std::thread sender([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pthread_kill(self, SIGTERM);
    });
    WaitForServiceWork();
    sender.join();
    EXPECT_EQ(signalled, SIGTERM);
    EXPECT_EQ(readyCount, 1);
}

}  // namespace

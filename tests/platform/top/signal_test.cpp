// A signal that comes while the logic only makes port accesses ends the run, on every clock: the
// fast clock has nothing else that would look for it.

#include <pthread.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/io_ports.h"
#include "support/com1_registers.h"
#include "support/sim_session.h"

namespace {

TEST(SignalDuringAccesses, EndsTheRunOnEveryClock) {
    const struct {
        const char* name;
        ClockKind clock;
    } cases[] = {{"fast", ClockKind::Fast}, {"paced", ClockKind::Paced}, {"host", ClockKind::Host}};
    for (const auto& c : cases) {
        auto pollUntilEnded = [clock = c.clock] {
            PlatformOptions options = TestOptions();
            options.clock = clock;
            StartTestPlatform(options);
            pthread_t program = pthread_self();
            std::thread sender([program] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                pthread_kill(program, SIGTERM);
            });
            sender.detach();
            auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < giveUp) {
                for (int i = 0; i < 1000; ++i) {
                    ReadPort(com1::ModemStatus);
                }
            }
            std::_Exit(0);  // the signal was not seen
        };
        EXPECT_EXIT(pollUntilEnded(), testing::ExitedWithCode(128 + SIGTERM), "") << c.name;
    }
}

}  // namespace

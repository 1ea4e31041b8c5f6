// The host time of one sample of a capture that waits for light, as CapturePulseTrain takes it
// (a clock reading, a receiver reading, a look at the keyboard), on the port the environment
// gives COM1, taken while virtual time is behind the host so that the paced clock never sleeps:
// what a waiting mode's polls cost on that port, the floor of its processor time.
//
//   poll_cost SAMPLES
//
// Prints the host time of a sample, and the share of a processor that polling takes when
// virtual time keeps up with the host's (a sample costs 5 us of virtual time).

#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_session.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/ground/wait_system.h"
#include "platform/keyboard.h"

namespace {

double ProcessorSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    long samples = argc == 2 ? std::atol(argv[1]) : 0;
    if (samples <= 0) {
        std::fprintf(stderr, "usage: poll_cost SAMPLES\n");
        return 2;
    }
    PlatformOptions options;
    std::string error;
    if (!ReadPlatformOptions(options, error)) {
        std::fprintf(stderr, "poll_cost: %s\n", error.c_str());
        return 2;
    }
    StartBenchPlatformWith(options);
    OpenBenchPort();
    VirtualTime virtualStart = MachineTime();
    // Virtual time stands while the host goes on, further than the samples will take it.
    constexpr VirtualTime VirtualPerSample = 5 * QuantaPerMicrosecond;
    usleep(static_cast<useconds_t>(samples * VirtualPerSample / QuantaPerMicrosecond + 100000));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    int64_t start = HostNanoseconds();
    // What the samples read is kept, so that none of them is left out.
    volatile int64_t readings = 0;
    for (long sample = 0; sample < samples; ++sample) {
        readings = readings + ReadTicks() + ReceiverActive() + (KeyAvailable() ? 1 : 0);
    }
    int64_t elapsed = HostNanoseconds() - start;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    double virtualPerSample =
        static_cast<double>((MachineTime() - virtualStart) / samples) / QuantaPerNanosecond;
    StopPlatform();
    const char* port = options.com[0].kind == ComKind::Lirc ? options.com[0].devicePath.c_str()
                                                            : "simulated port (paced)";
    double hostPerSample = static_cast<double>(elapsed) / samples;
    std::printf(
        "%s: %.0f ns a sample of %.0f ns virtual time, %.2f %% of a processor; processor %.2f s "
        "in %.2f s, %ld sleeps\n",
        port, hostPerSample, virtualPerSample, 100 * hostPerSample / virtualPerSample,
        ProcessorSeconds(after) - ProcessorSeconds(before), elapsed / 1e9,
        after.ru_nvcsw - before.ru_nvcsw);
    return 0;
}

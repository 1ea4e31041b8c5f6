// Receive-to-decode latency: how long after a Sony frame begins the program has it decoded, by
// CapturePulseTrain and DecodeSonyMessage as the Sony echo and key learning receive, on the port
// the environment gives COM1.
//
//   receive_latency FRAMES
//
// With RODAZIRO_COM1=/dev/lirc0 (rc-loopback in the test machine) a second thread writes the
// frames into the loopback by the kernel's own encoder (LIRC_MODE_SCANCODE on a descriptor of its
// own), one every FramePeriod; a frame begins when its write is made. Otherwise COM1 is the
// simulated port on the paced clock and its receiver sees the same frames at the same spacing;
// a frame begins at its moment in the scene, on the host clock since the run started. Both ends
// are read from CLOCK_MONOTONIC. Prints the median, p95 and worst latency.

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_session.h"
#include "lirc_scancodes.h"
#include "platform/ground/virtual_clock.h"
#include "platform/ground/wait_system.h"
#include "pulse/capture.h"
#include "sony/sony_decoder.h"

namespace {

// Far enough apart that a capture has ended and the next one waits in darkness before each frame,
// also behind the kernel IR device's lag of 100 ms.
constexpr int64_t FramePeriodNanoseconds = 250000000;
// Darkness before the first frame, so that the capture sees it begin.
constexpr int64_t LeadNanoseconds = 500000000;
// The TV's power key (device 1, command 21), as benchmarks/bench_session.cpp sends it first.
constexpr uint64_t PowerScancode = 0x10015;

// Captures until `count` frames are decoded or the last frame is long past. `latestStart(t)` is
// the host time (CLOCK_MONOTONIC nanoseconds) at which the last frame begun by t began: frames
// lie so far apart that a decoded one is always the latest, even after a frame was missed.
// Returns the latencies in microseconds.
template <typename LatestStart>
std::vector<double> Receive(int count, LatestStart latestStart) {
    std::vector<double> microseconds;
    int64_t end = HostNanoseconds() + LeadNanoseconds + (count + 4) * FramePeriodNanoseconds;
    while (static_cast<int>(microseconds.size()) < count && HostNanoseconds() < end) {
        PulseTable table{};
        TickCount captured =
            CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, true);
        BitPattern bits{};
        double deviation = 0;
        if (captured <= 0 || !DecodeSonyMessage(table, bits, deviation)) {
            continue;
        }
        int64_t decoded = HostNanoseconds();
        microseconds.push_back((decoded - latestStart(decoded)) / 1000.0);
    }
    return microseconds;
}

std::vector<double> OnLoopback(const std::string& device, int count) {
    int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
    uint32_t mode = LircModeScancode;
    if (fd < 0 || ioctl(fd, LircSetSendMode, &mode) != 0) {
        std::fprintf(stderr, "receive_latency: %s cannot send scancodes: %s\n", device.c_str(),
                     std::strerror(errno));
        std::exit(2);
    }
    std::vector<int64_t> starts(count);
    std::atomic<int> begun = 0;  // starts up to here are written
    int64_t first = HostNanoseconds() + LeadNanoseconds;
    std::thread writer([&] {
        for (int index = 0; index < count; ++index) {
            int64_t due = first + index * FramePeriodNanoseconds;
            timespec until{static_cast<time_t>(due / 1000000000),
                           static_cast<long>(due % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
            starts[index] = HostNanoseconds();
            begun = index + 1;
            if (!SendScancode(fd, SonyProtocols[0], PowerScancode)) {
                std::fprintf(stderr, "receive_latency: sending failed: %s\n", std::strerror(errno));
                std::exit(2);
            }
        }
    });
    std::vector<double> result =
        Receive(count, [&](int64_t) { return starts[std::max(begun.load(), 1) - 1]; });
    writer.join();
    close(fd);
    return result;
}

std::vector<double> OnSimulatedPort(int count) {
    int64_t runStart = HostNanoseconds() - static_cast<int64_t>(HostTime() / QuantaPerNanosecond);
    VirtualTime first = MachineTime() + LeadNanoseconds * QuantaPerNanosecond;
    AppendSceneLight(false, first);
    for (int index = 0; index < count; ++index) {
        PulseTable table{};
        TickCount finalPause = 0;
        BenchMessage(0, table, finalPause);
        VirtualTime laid = 0;
        for (int position = 1; table.duration[position] != 0; ++position) {
            VirtualTime length = table.duration[position] * QuantaPerTick;
            AppendSceneLight(position % 2 == 1, length);
            laid += length;
        }
        AppendSceneLight(false, FramePeriodNanoseconds * QuantaPerNanosecond - laid);
    }
    int64_t firstStart = runStart + static_cast<int64_t>(first / QuantaPerNanosecond);
    return Receive(count, [&](int64_t now) {
        return firstStart + (now - firstStart) / FramePeriodNanoseconds * FramePeriodNanoseconds;
    });
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: receive_latency FRAMES\n");
        return 2;
    }
    PlatformOptions options;
    std::string error;
    if (!ReadPlatformOptions(options, error)) {
        std::fprintf(stderr, "receive_latency: %s\n", error.c_str());
        return 2;
    }
    StartBenchPlatformWith(options);
    OpenBenchPort();
    bool loopback = options.com[0].kind == ComKind::Lirc;
    std::vector<double> values =
        loopback ? OnLoopback(options.com[0].devicePath, count) : OnSimulatedPort(count);
    StopPlatform();
    std::sort(values.begin(), values.end());
    const char* port = loopback ? options.com[0].devicePath.c_str() : "simulated port (paced)";
    if (values.empty()) {
        std::printf("%s: no frame decoded of %d\n", port, count);
        return 1;
    }
    std::printf(
        "%s: %zu of %d frames decoded, latency median %.0f us, p95 %.0f us, worst %.0f us\n", port,
        values.size(), count, values[values.size() / 2], values[values.size() * 95 / 100],
        values.back());
    return static_cast<int>(values.size()) == count ? 0 : 1;
}

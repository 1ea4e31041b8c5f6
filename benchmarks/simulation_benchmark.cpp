// The speed of the simulated machine in fast mode: how many seconds of Sony traffic the capture
// gets through in one second of the host's time. A test of a minute of traffic should take well
// under a second.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_session.h"
#include "modes/sony_echo.h"
#include "pulse/capture.h"
#include "sony/sony_decoder.h"
#include "sony/sony_encoder.h"

namespace {

// Half a second of darkness before the traffic, so that the first frame is a message the capture
// sees begin.
constexpr VirtualTime LeadingDarkness = QuantaPerSecond / 2;
constexpr VirtualTime FrameQuanta = SonyFramePeriod * QuantaPerTick;
// Frames that begin within the minute; the capture under way at its end takes the last one.
constexpr int64_t FramesPerMinute = (QuantaPerMinute + FrameQuanta - 1) / FrameQuanta;

// A fast machine whose receiver sees half a second of darkness, then Sony traffic; returns the
// moment the port is open. More than the minute is laid down, so that the capture under way at
// its end gets a whole frame.
VirtualTime StartMinuteOfTraffic() {
    StartBenchPlatform(ClockKind::Fast, false);
    AppendSceneLight(false, LeadingDarkness);
    AppendSonyTraffic(QuantaPerMinute + QuantaPerSecond);
    OpenBenchPort();
    return MachineTime();
}

// One iteration: a minute of traffic captured and decoded message by message, as the Sony echo
// and key learning receive.
void BM_CaptureSonyTraffic(benchmark::State& state) {
    VirtualTime virtualTotal = 0;
    double wallSeconds = 0;
    int64_t decoded = 0;
    int64_t undecoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VirtualTime start = StartMinuteOfTraffic();
        VirtualTime end = start + LeadingDarkness + QuantaPerMinute;
        auto wallStart = std::chrono::steady_clock::now();
        state.ResumeTiming();

        while (MachineTime() < end) {
            PulseTable table{};
            TickCount result =
                CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, true);
            BitPattern bits{};
            double deviation = 0;
            if (result > 0 && DecodeSonyMessage(table, bits, deviation)) {
                ++decoded;
            } else {
                ++undecoded;
            }
        }

        state.PauseTiming();
        wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        virtualTotal += MachineTime() - start;
        StopPlatform();
        state.ResumeTiming();
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["x_real_time"] =
        static_cast<double>(virtualTotal) / QuantaPerSecond / wallSeconds;
    state.counters["frames_decoded"] = static_cast<double>(decoded) / iterations;
    state.counters["frames_expected"] = static_cast<double>(FramesPerMinute);
    state.counters["captures_failed"] = static_cast<double>(undecoded) / iterations;
}

BENCHMARK(BM_CaptureSonyTraffic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// One iteration: the Sony echo (menu entry 5) receiving a minute of traffic until a q typed at
// its end, console output included.
void BM_SonyEchoTraffic(benchmark::State& state) {
    VirtualTime virtualTotal = 0;
    double wallSeconds = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VirtualTime start = StartMinuteOfTraffic();
        ScheduleSceneKeys(start + LeadingDarkness + QuantaPerMinute, "q");
        auto wallStart = std::chrono::steady_clock::now();
        state.ResumeTiming();

        EchoSonyMessages();

        state.PauseTiming();
        wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        virtualTotal += MachineTime() - start;
        // Every good message adds its deviation in parentheses; a bad one adds "(d.ddd)".
        const std::string& console = CapturedConsole();
        for (size_t at = console.find("(0."); at != std::string::npos;
             at = console.find("(0.", at + 1)) {
            ++shown;
        }
        StopPlatform();
        state.ResumeTiming();
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["x_real_time"] =
        static_cast<double>(virtualTotal) / QuantaPerSecond / wallSeconds;
    state.counters["messages_shown"] = static_cast<double>(shown) / iterations;
    state.counters["frames_expected"] = static_cast<double>(FramesPerMinute);
}

BENCHMARK(BM_SonyEchoTraffic)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

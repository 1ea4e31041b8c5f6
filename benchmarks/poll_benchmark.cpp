// The cost of one polling sample, a clock reading followed by a receiver reading: the pass whose
// length bounds the resolution of every capture and every transmitted edge.

#include <benchmark/benchmark.h>

#include "bench_session.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/io_ports.h"

namespace {

// Longer than any run of the benchmark, so that the receiver sees traffic throughout.
constexpr VirtualTime PollTrafficDuration = 20 * QuantaPerMinute;

void BM_PollSample(benchmark::State& state, ClockKind clock) {
    StartBenchPlatform(clock, false);
    AppendSonyTraffic(PollTrafficDuration);
    OpenBenchPort();
    DisableInterrupts();
    ResetTickCount();
    uint64_t accessesBefore = PortAccessCount();
    VirtualTime timeBefore = MachineTime();
    for (auto _ : state) {
        TickCount now = ReadTicks();
        uint8_t active = ReceiverActive();
        benchmark::DoNotOptimize(now);
        benchmark::DoNotOptimize(active);
    }
    VirtualTime elapsed = MachineTime() - timeBefore;
    uint64_t accesses = PortAccessCount() - accessesBefore;
    EnableInterrupts();
    StopPlatform();

    double samples = static_cast<double>(state.iterations());
    state.counters["port_accesses"] = static_cast<double>(accesses) / samples;
    if (clock == ClockKind::Fast) {
        state.counters["virtual_ns"] = Nanoseconds(elapsed) / samples;
    }
}

BENCHMARK_CAPTURE(BM_PollSample, fast, ClockKind::Fast)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_PollSample, host, ClockKind::Host)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

// The cost of one polling sample, a clock reading followed by a receiver reading: the pass whose
// length bounds the resolution of every capture and every transmitted edge. Beside it the floor:
// the same four accesses emulated by the least code that still does their work.

#include <cstdint>
#include <limits>
#include <vector>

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

// The floor's machine: a clock that each access moves on, a counter latched from it in mode 2
// with a full count, and a receiver whose light changes at the edges of a list. Its state is in
// memory after every access, as a machine's is where anything else may look at it. A sample is
// two calls, as the logic's is. Its clock is a plain 64-bit count, which lasts 43 hours: the least
// a clock can be.
struct FloorMachine {
    int64_t now = 0;
    int64_t accessCost = 1000 * QuantaPerNanosecond;
    uint16_t latch = 0;
    bool readHigh = false;
    std::vector<int64_t> edges;  // the light changes at each
    size_t nextEdge = 0;
    bool light = false;
    uint16_t lastReading = 0;
    uint16_t highWord = 0;
};

FloorMachine floorMachine;

uint8_t FloorReadData() {
    FloorMachine& machine = floorMachine;
    machine.now += machine.accessCost;
    uint8_t byte = static_cast<uint8_t>(machine.readHigh ? machine.latch >> 8 : machine.latch);
    machine.readHigh = !machine.readHigh;
    return byte;
}

// The latch and the two data reads, and the tick count made from them as the logic makes it.
[[gnu::noinline]] TickCount FloorReadTicks() {
    FloorMachine& machine = floorMachine;
    // The latch: a counter running down by one each tick.
    machine.now += machine.accessCost;
    machine.latch = static_cast<uint16_t>(-(machine.now / static_cast<int64_t>(QuantaPerTick)));
    benchmark::ClobberMemory();
    uint8_t low = FloorReadData();
    benchmark::ClobberMemory();
    uint8_t high = FloorReadData();
    benchmark::ClobberMemory();
    uint16_t value = static_cast<uint16_t>(~(high * 256 + low));
    if (value < machine.lastReading) {
        ++machine.highWord;
    }
    machine.lastReading = value;
    return static_cast<TickCount>(static_cast<uint32_t>(machine.highWord) << 16 | value);
}

// The modem status read.
[[gnu::noinline]] uint8_t FloorReceiverActive() {
    FloorMachine& machine = floorMachine;
    machine.now += machine.accessCost;
    while (machine.edges[machine.nextEdge] <= machine.now) {
        machine.light = !machine.light;
        ++machine.nextEdge;
    }
    return machine.light ? 1 : 0;
}

void BM_PollFloor(benchmark::State& state) {
    floorMachine = FloorMachine{};
    // 600 µs of light and as much darkness in turn, the Sony unit, for longer than any run.
    for (int64_t edge = 0; edge < PollTrafficDuration; edge += 600 * QuantaPerMicrosecond) {
        floorMachine.edges.push_back(edge);
    }
    floorMachine.edges.push_back(std::numeric_limits<int64_t>::max());
    for (auto _ : state) {
        TickCount now = FloorReadTicks();
        uint8_t active = FloorReceiverActive();
        benchmark::DoNotOptimize(now);
        benchmark::DoNotOptimize(active);
    }
    state.counters["virtual_ns"] =
        Nanoseconds(floorMachine.now) / static_cast<double>(state.iterations());
    floorMachine = FloorMachine{};  // its edges off the heap, which BM_FastSessionHeap measures
}

BENCHMARK(BM_PollFloor)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_PollSample, fast, ClockKind::Fast)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_PollSample, host, ClockKind::Host)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

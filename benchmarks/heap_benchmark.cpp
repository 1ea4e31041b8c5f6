// The heap during a long fast session: the logic works on fixed records and allocates nothing,
// so a session of any length leaves the heap as it found it. Counted by the operator new of this
// program and by the C heap's own statistics, checked once a minute of virtual time.

#include <algorithm>

#include <benchmark/benchmark.h>

#include "bench_session.h"
#include "irport/line_driver.h"
#include "pulse/capture.h"
#include "pulse/transmit.h"
#include "sony/sony_decoder.h"
#include "sony/sony_encoder.h"

namespace {

constexpr int SessionMinutes = 10;

// Receives Sony traffic and sends every message it decodes straight back, as the Sony echo does
// on a key press: capture, decode, encode and transmit in turn.
void BM_FastSessionHeap(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t setupAllocationsBefore = HeapAllocationCount();
        StartBenchPlatform(ClockKind::Fast, false);
        AppendSceneLight(false, QuantaPerSecond / 2);
        AppendSonyTraffic((SessionMinutes + 1) * QuantaPerMinute);
        OpenBenchPort();
        VirtualTime start = MachineTime();
        // The scene is built on the heap: proof that the count sees what the platform allocates.
        uint64_t setupAllocations = HeapAllocationCount() - setupAllocationsBefore;

        uint64_t allocationsBefore = HeapAllocationCount();
        uint64_t bytesBefore = HeapAllocatedBytes();
        uint64_t inUseBefore = HeapBytesInUse();
        uint64_t inUseLeast = inUseBefore;
        uint64_t inUseMost = inUseBefore;
        int64_t echoed = 0;
        for (int minute = 1; minute <= SessionMinutes; ++minute) {
            while (MachineTime() - start < minute * QuantaPerMinute) {
                PulseTable received{};
                TickCount result = CapturePulseTrain(received, SonyMinPulse, SonyMaxPulse,
                                                     CaptureStartTimeout, true);
                BitPattern bits{};
                double deviation = 0;
                if (result > 0 && DecodeSonyMessage(received, bits, deviation)) {
                    PulseTable sent{};
                    TickCount finalPause = 0;
                    EncodeSonyMessage(bits, sent, finalPause);
                    TransmitPulseTrain(sent, finalPause);
                    ++echoed;
                }
            }
            uint64_t inUse = HeapBytesInUse();
            inUseLeast = std::min(inUseLeast, inUse);
            inUseMost = std::max(inUseMost, inUse);
        }
        // Read before the counters are set: entering them allocates.
        uint64_t allocations = HeapAllocationCount() - allocationsBefore;
        uint64_t allocatedBytes = HeapAllocatedBytes() - bytesBefore;
        state.counters["setup_allocations"] = static_cast<double>(setupAllocations);
        state.counters["allocations"] = static_cast<double>(allocations);
        state.counters["allocated_bytes"] = static_cast<double>(allocatedBytes);
        state.counters["heap_in_use_bytes"] = static_cast<double>(inUseBefore);
        state.counters["heap_spread_bytes"] = static_cast<double>(inUseMost - inUseLeast);
        state.counters["messages_echoed"] = static_cast<double>(echoed);
        state.counters["virtual_minutes"] = SessionMinutes;
        CloseIrPort();
        StopPlatform();
    }
}

BENCHMARK(BM_FastSessionHeap)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

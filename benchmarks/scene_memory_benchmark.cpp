// The memory a scene file takes while it plays: its light and its keys are read from the file as
// virtual time reaches them, so an hour of scene must take no more than a minute, and a file of
// 30 MB of keys no more than one of 1 MB. The light is asked every 100 us of virtual time, the
// heap looked at once a virtual second; the keys are read one by one as they come.

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_session.h"
#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "platform/io_ports.h"
#include "platform/keyboard.h"
#include "platform/uart_registers.h"

namespace {

constexpr uint16_t Com1ModemStatus = 0x3F8 + RegisterModemStatus;
constexpr VirtualTime LightAskedEvery = 100 * QuantaPerMicrosecond;

// Sony traffic as a scene file, one frame every 45 ms for `duration`; written line by line so
// that the benchmark itself holds none of it.
std::string WriteSonyScene(VirtualTime duration) {
    char path[] = "/tmp/rodaziro_scene_XXXXXX";
    FILE* file = CreateBenchFile(path);
    irSettings.bitCount = BenchBitCount;  // the encoder's, set before the platform starts
    VirtualTime written = 0;
    auto item = [&](const char* kind, VirtualTime length) {
        std::fprintf(file, "%s %lld\n", kind,
                     static_cast<long long>(length / QuantaPerMicrosecond));
        written += length / QuantaPerMicrosecond * QuantaPerMicrosecond;
    };
    for (int n = 0; written < duration; ++n) {
        PulseTable table{};
        TickCount finalPause = 0;
        BenchMessage(n, table, finalPause);
        for (int position = 1; table.duration[position] != 0; ++position) {
            item(position % 2 == 1 ? "pulse" : "space", table.duration[position] * QuantaPerTick);
        }
        item("space", finalPause * QuantaPerTick);
    }
    std::fclose(file);
    return path;
}

long PeakResidentKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The heap's peak above what it held before the run, and the growth of the peak resident size.
void CountMemory(benchmark::State& state, uint64_t inUseBefore, uint64_t inUseMost,
                 long residentBefore) {
    state.counters["heap_peak_growth_bytes"] = static_cast<double>(inUseMost - inUseBefore);
    state.counters["peak_rss_growth_bytes"] =
        static_cast<double>((PeakResidentKilobytes() - residentBefore) * 1024);
}

void BM_SceneFileMemory(benchmark::State& state) {
    const VirtualTime duration = state.range(0) * QuantaPerMinute;
    std::string path = WriteSonyScene(duration);
    // What the platform allocates once in a process is not the scene's; without a scene file, so
    // that none is held from this start into the measured one.
    StartBenchPlatform(ClockKind::Fast, false);
    OpenBenchPort();
    CloseIrPort();
    StopPlatform();
    for (auto _ : state) {
        long residentBefore = PeakResidentKilobytes();
        uint64_t inUseBefore = HeapBytesInUse();
        uint64_t inUseMost = inUseBefore;
        StartBenchPlatform(ClockKind::Fast, false, path);
        OpenBenchPort();
        VirtualTime start = MachineTime();
        int64_t changes = 0;
        uint8_t last = 0;
        VirtualTime nextLook = start;
        while (MachineTime() - start < duration) {
            uint8_t light = ReadPort(Com1ModemStatus) & ModemStatusClearToSend;
            changes += light != last ? 1 : 0;
            last = light;
            if (MachineTime() >= nextLook) {
                inUseMost = std::max(inUseMost, HeapBytesInUse());
                nextLook += QuantaPerSecond;
            }
            AdvanceMachineTime(LightAskedEvery);
        }
        inUseMost = std::max(inUseMost, HeapBytesInUse());
        CloseIrPort();
        StopPlatform();
        CountMemory(state, inUseBefore, inUseMost, residentBefore);
        state.counters["light_changes_seen"] = static_cast<double>(changes);
        state.counters["virtual_minutes"] = static_cast<double>(state.range(0));
    }
    unlink(path.c_str());
}

BENCHMARK(BM_SceneFileMemory)
    ->Arg(1)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

constexpr const char* KeyLine = "key power\\r\nspace 10000\n";
constexpr int64_t KeyLinePresses = 6;  // "power" and Enter

// A scene file of `bytes` of key items, each a word and Enter typed 10 ms after the last;
// written line by line. Returns the file and the number of keys it types.
std::string WriteKeyScene(int64_t bytes, int64_t& keys) {
    char path[] = "/tmp/rodaziro_keys_XXXXXX";
    FILE* file = CreateBenchFile(path);
    keys = 0;
    for (int64_t written = 0; written < bytes; written += static_cast<int64_t>(strlen(KeyLine))) {
        std::fputs(KeyLine, file);
        keys += KeyLinePresses;
    }
    std::fclose(file);
    return path;
}

void BM_SceneKeysMemory(benchmark::State& state) {
    const int64_t bytes = state.range(0) * 1000000;
    int64_t keys = 0;
    std::string path = WriteKeyScene(bytes, keys);
    StartBenchPlatform(ClockKind::Fast, false);
    StopPlatform();
    for (auto _ : state) {
        long residentBefore = PeakResidentKilobytes();
        uint64_t inUseBefore = HeapBytesInUse();
        uint64_t inUseMost = inUseBefore;
        StartBenchPlatform(ClockKind::Fast, false, path);
        int64_t typed = 0;
        for (; typed < keys; ++typed) {
            ReadKey();
            if (typed % 10000 == 0) {
                inUseMost = std::max(inUseMost, HeapBytesInUse());
            }
        }
        inUseMost = std::max(inUseMost, HeapBytesInUse());
        StopPlatform();
        CountMemory(state, inUseBefore, inUseMost, residentBefore);
        state.counters["keys_typed"] = static_cast<double>(typed);
        state.counters["file_megabytes"] = static_cast<double>(state.range(0));
    }
    unlink(path.c_str());
}

BENCHMARK(BM_SceneKeysMemory)
    ->Arg(1)
    ->Arg(30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

// How late each transmitted edge comes against its absolute deadline on the host clock: Sony
// frames sent by TransmitPulseTrain on the simulated port, interleaved with the same frames played
// by two baselines, one that reads the host clock in a tight loop until each edge (the floor of
// this machine) and one that sleeps with clock_nanosleep, all as an ordinary process and at
// real-time priority. All switch the transmitter through the line driver, so every edge is dated
// the same way: by the port's log of register writes, which holds the host time of every write of
// the modem control register. Ends with a probe of the time the processor is taken away
// without a context switch, which no program can win back.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "bench_session.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/io_ports.h"
#include "pulse/transmit.h"
#include "sony/sony_encoder.h"

namespace {

constexpr int FrameCount = 1000;
constexpr int ModemControlOffset = 4;
constexpr uint16_t TimerCommandPort = 0x43;
constexpr uint16_t TimerDataPort = 0x40;
constexpr uint8_t TimerLatchChannel0 = 0x00;
constexpr int GridSamples = 200000;
constexpr int64_t StallProbeNanoseconds = 2000000000;
constexpr int64_t StallThresholdNanoseconds = 1000;
constexpr size_t MaxStallsRecorded = 1000000;
// How far past a tick boundary a frame is started, beyond the uncertainty of the boundary.
constexpr VirtualTime AlignmentMargin = 20 * QuantaPerNanosecond;

// The instants at which the tick clock's reading changes: boundary plus whole ticks, each known to
// within uncertainty either way.
struct TickGrid {
    VirtualTime boundary;
    VirtualTime uncertainty;
};

// The machine time at which the timer latched its count, and the count, read at register level
// so that the latch is the only access between the two machine times around it.
struct LatchedCount {
    VirtualTime before;
    VirtualTime after;
    uint16_t count;
};

LatchedCount LatchTimer() {
    LatchedCount latched{};
    latched.before = MachineTime();
    WritePort(TimerCommandPort, TimerLatchChannel0);
    latched.after = MachineTime();
    uint8_t low = ReadPort(TimerDataPort);
    uint8_t high = ReadPort(TimerDataPort);
    latched.count = static_cast<uint16_t>(high * 256 + low);
    return latched;
}

// Dates many steps of the count between the latches on either side of each. Every step lies a
// whole number of ticks from every other, so the brackets of all of them, moved onto one step,
// narrow it down to about the time of one latch.
TickGrid MeasureTickGrid() {
    VirtualTime low = std::numeric_limits<VirtualTime>::min();
    VirtualTime high = std::numeric_limits<VirtualTime>::max();
    int64_t steps = 0;  // counted down since the first latch
    LatchedCount previous = LatchTimer();
    for (int sample = 0; sample < GridSamples; ++sample) {
        LatchedCount latched = LatchTimer();
        uint16_t stepped = static_cast<uint16_t>(previous.count - latched.count);
        steps += stepped;
        if (stepped == 1) {
            VirtualTime shift = steps * QuantaPerTick;
            low = std::max(low, previous.before - shift);
            high = std::min(high, latched.after - shift);
        }
        previous = latched;
    }
    return {low + (high - low) / 2, (high - low) / 2};
}

VirtualTime NextBoundary(const TickGrid& grid, VirtualTime time) {
    VirtualTime ticks = (time - grid.boundary) / QuantaPerTick;
    VirtualTime boundary = grid.boundary + ticks * QuantaPerTick;
    while (boundary <= time) {
        boundary += QuantaPerTick;
    }
    while (boundary - QuantaPerTick > time) {
        boundary -= QuantaPerTick;
    }
    return boundary;
}

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The host's monotonic clock in nanoseconds at machine time 0, read between two clock readings.
int64_t HostNanosecondsAtStart() {
    int64_t best = 0;
    int64_t narrowest = std::numeric_limits<int64_t>::max();
    for (int attempt = 0; attempt < 100; ++attempt) {
        int64_t first = MonotonicNanoseconds();
        VirtualTime machineTime = MachineTime();
        int64_t last = MonotonicNanoseconds();
        if (last - first < narrowest) {
            narrowest = last - first;
            best = first + (last - first) / 2 - machineTime / QuantaPerNanosecond;
        }
    }
    return best;
}

int64_t HostDeadline(int64_t hostStart, VirtualTime time) {
    return hostStart + (time + QuantaPerNanosecond - 1) / QuantaPerNanosecond;
}

void SleepUntil(int64_t hostStart, VirtualTime time) {
    int64_t nanoseconds = HostDeadline(hostStart, time);
    timespec deadline{static_cast<time_t>(nanoseconds / 1000000000),
                      static_cast<long>(nanoseconds % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void BusyWaitUntil(int64_t hostStart, VirtualTime time) {
    int64_t nanoseconds = HostDeadline(hostStart, time);
    while (MonotonicNanoseconds() < nanoseconds) {
    }
}

long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

int EntryCount(const PulseTable& table) {
    int count = 0;
    while (count < PulseTableLength && table.duration[count + 1] != 0) {
        ++count;
    }
    return count;
}

// The same schedule as TransmitPulseTrain: each edge when the entries so far have passed since
// the frame began, then the final pause; but each wait is the baseline's wait until the deadline.
void PlayBaseline(void (*waitUntil)(int64_t, VirtualTime), const PulseTable& table,
                  TickCount finalPause, int64_t hostStart, std::vector<double>& lateness) {
    const std::vector<RegisterWrite>& writes = SimRegisterWrites(0);
    VirtualTime origin = MachineTime();
    SetTransmitter(1);
    VirtualTime deadline = origin;
    int entries = EntryCount(table);
    for (int position = 1; position <= entries; ++position) {
        deadline += table.duration[position] * QuantaPerTick;
        waitUntil(hostStart, deadline);
        bool markNext = position < entries && (position + 1) % 2 == 1;
        SetTransmitter(markNext ? 1 : 0);
        lateness.push_back(Nanoseconds(writes.back().time - deadline));
    }
    waitUntil(hostStart, deadline + finalPause * QuantaPerTick);
}

// Real-time scheduling, as the platform asks for around timed sections on a real port: no other
// process takes the processor while a frame plays, and a sleeper wakes without timer slack.
bool EnterRealTime() {
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return sched_setscheduler(0, SCHED_FIFO, &priority) == 0;
}

void LeaveRealTime() {
    sched_param priority{};
    sched_setscheduler(0, SCHED_OTHER, &priority);
}

struct PollingLateness {
    std::vector<double> all;
    std::vector<double> quiet;  // frames without a context switch
    int preemptedFrames = 0;
    int unalignedFrames = 0;
};

// TransmitPulseTrain started just after a tick boundary, so that its first reading falls in the
// tick that begins there and every deadline is that boundary plus the entries so far plus one
// tick: the first reading strictly past it.
void PlayPolling(const PulseTable& table, TickCount finalPause, const TickGrid& grid,
                 PollingLateness& lateness) {
    const std::vector<RegisterWrite>& writes = SimRegisterWrites(0);
    // An empty table first: after a sleeping frame the transmission's code and data are no longer
    // in the cache, and fetching them would delay its first reading by a microsecond or more,
    // past the tick it was started in.
    PulseTable silence{};
    TransmitPulseTrain(silence, 0);

    long switchesBefore = ContextSwitches();
    VirtualTime boundary = NextBoundary(grid, MachineTime() + AlignmentMargin);
    while (MachineTime() < boundary + grid.uncertainty + AlignmentMargin) {
    }
    size_t first = writes.size();
    TransmitPulseTrain(table, finalPause);
    bool preempted = ContextSwitches() != switchesBefore;

    int entries = EntryCount(table);
    if (writes.size() - first != static_cast<size_t>(entries) + 1 ||
        writes[first].time >= boundary + QuantaPerTick) {
        ++lateness.unalignedFrames;  // the first reading may have fallen in the next tick
        return;
    }
    lateness.preemptedFrames += preempted ? 1 : 0;
    VirtualTime elapsedTicks = 0;
    for (int position = 1; position <= entries; ++position) {
        elapsedTicks += table.duration[position];
        VirtualTime deadline = boundary + (elapsedTicks + 1) * QuantaPerTick;
        double late = Nanoseconds(writes[first + position].time - deadline);
        lateness.all.push_back(late);
        if (!preempted) {
            lateness.quiet.push_back(late);
        }
    }
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double PercentWithinTick(const std::vector<double>& values) {
    double tick = Nanoseconds(QuantaPerTick);
    auto within =
        std::count_if(values.begin(), values.end(), [tick](double late) { return late <= tick; });
    return values.empty()
               ? 0
               : 100.0 * static_cast<double>(within) / static_cast<double>(values.size());
}

void SetLatenessCounters(benchmark::State& state, const char* name,
                         const std::vector<double>& lateness) {
    std::string prefix = name;
    state.counters[prefix + "_min_ns"] = Percentile(lateness, 0.0);
    state.counters[prefix + "_median_ns"] = Percentile(lateness, 0.5);
    state.counters[prefix + "_p99_ns"] = Percentile(lateness, 0.99);
    state.counters[prefix + "_max_ns"] = Percentile(lateness, 1.0);
    state.counters[prefix + "_within_tick_pct"] = PercentWithinTick(lateness);
}

// The polling's lateness as a multiple of the busy-wait's, at the median and the 99th percentile.
void SetFloorRatios(benchmark::State& state, const char* name, const std::vector<double>& polling,
                    const std::vector<double>& busy) {
    std::string prefix = name;
    for (auto [suffix, fraction] : {std::pair{"_median", 0.5}, std::pair{"_p99", 0.99}}) {
        double floor = Percentile(busy, fraction);
        state.counters[prefix + suffix + "_to_busy"] =
            floor > 0 ? Percentile(polling, fraction) / floor : 0;
    }
}

// One iteration: a thousand frames played each way, interleaved, first as an ordinary process and
// then, where it is permitted, at real-time priority; six times 45 s.
void BM_EdgeLateness(benchmark::State& state) {
    for (auto _ : state) {
        StartBenchPlatform(ClockKind::Host, true);
        OpenBenchPort();
        TickGrid grid = MeasureTickGrid();
        if (grid.uncertainty < 0) {
            // Only a stall of more than a counter period (55 ms) between two latches does this.
            state.SkipWithError("the steps of the tick clock could not be dated");
            StopPlatform();
            break;
        }
        int64_t hostStart = HostNanosecondsAtStart();
        const std::vector<RegisterWrite>& writes = SimRegisterWrites(0);
        size_t firstFrameWrite = writes.size();  // after those of the port's opening
        PollingLateness polling;
        PollingLateness pollingRealTime;
        std::vector<double> busy;
        std::vector<double> busyRealTime;
        std::vector<double> sleeping;
        std::vector<double> sleepingRealTime;
        bool realTime = true;
        for (int frame = 0; frame < FrameCount; ++frame) {
            PulseTable table{};
            TickCount finalPause = 0;
            BenchMessage(frame, table, finalPause);
            // The three ways take turns at coming first: the first frame after the real-time ones
            // meets the processes they kept waiting, and the first after a sleep a cold cache.
            auto playEachWay = [&](PollingLateness& poll, std::vector<double>& busyWait,
                                   std::vector<double>& sleep) {
                for (int turn = 0; turn < 3; ++turn) {
                    switch ((frame + turn) % 3) {
                        case 0:
                            PlayPolling(table, finalPause, grid, poll);
                            break;
                        case 1:
                            PlayBaseline(BusyWaitUntil, table, finalPause, hostStart, busyWait);
                            break;
                        default:
                            PlayBaseline(SleepUntil, table, finalPause, hostStart, sleep);
                            break;
                    }
                }
            };
            playEachWay(polling, busy, sleeping);
            if (realTime && EnterRealTime()) {
                playEachWay(pollingRealTime, busyRealTime, sleepingRealTime);
                LeaveRealTime();
            } else {
                realTime = false;
            }
        }
        for (size_t index = firstFrameWrite; index < writes.size(); ++index) {
            if (writes[index].offset != ModemControlOffset) {
                state.SkipWithError("a register other than the modem control register written");
                break;
            }
        }
        CloseIrPort();
        StopPlatform();

        SetLatenessCounters(state, "poll", polling.all);
        state.counters["poll_quiet_p99_ns"] = Percentile(polling.quiet, 0.99);
        state.counters["poll_preempted_frames"] = polling.preemptedFrames;
        SetLatenessCounters(state, "busy", busy);
        SetFloorRatios(state, "poll", polling.all, busy);
        SetLatenessCounters(state, "sleep", sleeping);
        double pollingP99 = Percentile(polling.all, 0.99);
        state.counters["sleep_p99_ratio"] =
            pollingP99 > 0 ? Percentile(sleeping, 0.99) / pollingP99 : 0;
        state.counters["realtime"] = realTime ? 1 : 0;
        if (realTime) {
            SetLatenessCounters(state, "rt_poll", pollingRealTime.all);
            state.counters["rt_poll_preempted_frames"] = pollingRealTime.preemptedFrames;
            SetLatenessCounters(state, "rt_busy", busyRealTime);
            SetFloorRatios(state, "rt_poll", pollingRealTime.all, busyRealTime);
            SetLatenessCounters(state, "rt_sleep", sleepingRealTime);
            double realTimeP99 = Percentile(pollingRealTime.all, 0.99);
            state.counters["rt_sleep_p99_ratio"] =
                realTimeP99 > 0 ? Percentile(sleepingRealTime, 0.99) / realTimeP99 : 0;
        }
        state.counters["edges"] = static_cast<double>(polling.all.size());
        state.counters["unaligned_frames"] =
            polling.unalignedFrames + pollingRealTime.unalignedFrames;
        state.counters["grid_uncertainty_ns"] = Nanoseconds(grid.uncertainty);
    }
}

BENCHMARK(BM_EdgeLateness)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// How much time the processor is taken from the program without a context switch it could see
// (interrupts, and on a virtual machine the hypervisor): the gaps in a tight loop of clock
// readings. Every edge whose deadline falls into such a gap is late by what is left of it.
void BM_HostClockStalls(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int64_t> stalls;
        stalls.reserve(MaxStallsRecorded);
        int64_t start = MonotonicNanoseconds();
        int64_t previous = start;
        int64_t now = start;
        while (now - start < StallProbeNanoseconds) {
            now = MonotonicNanoseconds();
            if (now - previous > StallThresholdNanoseconds && stalls.size() < MaxStallsRecorded) {
                stalls.push_back(now - previous);
            }
            previous = now;
        }
        double lost = 0;
        std::vector<double> microseconds;
        for (int64_t stall : stalls) {
            lost += static_cast<double>(stall);
            microseconds.push_back(static_cast<double>(stall) / 1000);
        }
        double seconds = static_cast<double>(now - start) / 1e9;
        state.counters["stalls_per_s"] = static_cast<double>(stalls.size()) / seconds;
        state.counters["stalled_pct"] = 100 * lost / static_cast<double>(now - start);
        state.counters["stall_median_us"] = Percentile(microseconds, 0.5);
        state.counters["stall_max_us"] = Percentile(microseconds, 1.0);
    }
}

BENCHMARK(BM_HostClockStalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

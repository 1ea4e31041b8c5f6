// "Interrupts disabled" for a process on Linux: memory locked, the process pinned to its CPU and
// raised to SCHED_FIFO where that is permitted, back to normal scheduling when the section ends.
//
// The kernel lets the real-time tasks of a CPU run for at most sched_rt_runtime_us of every
// sched_rt_period_us (950 ms of each second by default) and then stalls them until the period
// is over: in a capture of a full second that stall falls into the message. The kernel takes the
// runtime off a CPU's account once a period, at a moment a process cannot see; whatever that
// moment, the account never holds more than what ran at real-time priority during the last
// period. So the process keeps its own real-time time within the last period below the runtime:
// when the budget is spent it goes on at normal priority, which a message survives far better
// than a stall, and rises again once enough of its older real-time time has left the period.

#include "platform/serial_port/timed_section.h"

#include <sys/mman.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/ground/virtual_clock.h"
#include "platform/program.h"
#include "platform/serial_port/serial_system.h"

namespace {

// Above every ordinary task and below the kernel's interrupt threads (priority 50 on kernels
// that thread them), which must go on feeding the UART while a section spins.
constexpr int RealTimePriority = 1;

// The kernel's defaults, used where its settings cannot be read.
constexpr int64_t DefaultPeriodMicroseconds = 1000000;
constexpr int64_t DefaultRuntimeMicroseconds = 950000;
// Device accesses review the budget, at real-time priority no later than when it is spent, but
// not more often than every ReviewInterval. Within a message the longest time without a device
// access is a single entry of a pulse table, 65,535 ticks (55 ms); together with the interval
// that stays well within the reserve.
constexpr VirtualTime BudgetReserve = 100000 * QuantaPerMicrosecond;
constexpr VirtualTime ReviewInterval = 10000 * QuantaPerMicrosecond;
// Real-time priority comes back only with this much budget, so that it does not flicker.
constexpr VirtualTime RiseBudget = 100000 * QuantaPerMicrosecond;
constexpr VirtualTime Never = std::numeric_limits<VirtualTime>::max();
constexpr int StretchCapacity = 64;

struct RealTimeStretch {
    VirtualTime start;
    VirtualTime end;
};

struct TimedSections {
    bool prepared = false;
    bool memoryLocked = false;
    int lockError = 0;
    bool realTimeRefused = false;
    int refusalError = 0;
    bool active = false;
    bool realTime = false;
    bool pinned = false;
    bool originalCpusKnown = false;
    cpu_set_t originalCpus{};
    bool throttled = true;
    VirtualTime period = 0;
    VirtualTime allowance = 0;     // the runtime less the reserve
    VirtualTime stretchStart = 0;  // of the stretch at real-time priority now running
    VirtualTime reviewAt = Never;
    RealTimeStretch stretches[StretchCapacity] = {};  // oldest first
    int stretchCount = 0;
};

TimedSections sections;
bool realTimeAllowed = true;  // PlatformOptions::realTimeSections

int64_t ReadKernelSetting(const char* path, int64_t fallback) {
    char text[32];
    ssize_t length = serialSystem.readText(path, text, sizeof text - 1);
    if (length <= 0) {
        return fallback;
    }
    text[length] = '\0';
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    return errno != 0 || end == text ? fallback : value;
}

void Prepare() {
    sections.prepared = true;
    int64_t period =
        ReadKernelSetting("/proc/sys/kernel/sched_rt_period_us", DefaultPeriodMicroseconds);
    int64_t runtime =
        ReadKernelSetting("/proc/sys/kernel/sched_rt_runtime_us", DefaultRuntimeMicroseconds);
    if (period <= 0) {
        period = DefaultPeriodMicroseconds;
    }
    sections.throttled = runtime >= 0;  // -1: real-time tasks may run without limit
    sections.period = period * QuantaPerMicrosecond;
    sections.allowance = runtime * QuantaPerMicrosecond - BudgetReserve;
    // Only the pages mapped now: with MCL_FUTURE every later allocation would fail once the
    // locked-memory limit is reached.
    if (serialSystem.mlockall(MCL_CURRENT) == 0) {
        sections.memoryLocked = true;
    } else {
        sections.lockError = errno;
    }
    sections.originalCpusKnown = serialSystem.getAffinity(&sections.originalCpus) == 0;
}

void ReportLimits() {
    std::string text;
    if (sections.realTimeRefused) {
        text = "timed activities run at normal priority: real-time priority is not permitted (" +
               std::string(std::strerror(sections.refusalError)) +
               "; root, CAP_SYS_NICE through setcap cap_sys_nice+ep, or an RLIMIT_RTPRIO "
               "permits it), and the system timing check shows what that costs";
    }
    if (!sections.memoryLocked) {
        text += text.empty() ? "the memory of timed activities is not locked: "
                             : "; their memory is not locked either: ";
        text += std::strerror(sections.lockError);
    }
    if (!text.empty()) {
        ReportProblem(text.c_str());
    }
}

bool RealTimePossible() {
    return realTimeAllowed && !sections.realTimeRefused &&
           (!sections.throttled || sections.allowance >= RiseBudget);
}

void Pin() {
    if (!sections.originalCpusKnown) {
        return;
    }
    int cpu = serialSystem.currentCpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE) {
        return;
    }
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    sections.pinned = serialSystem.setAffinity(&only) == 0;
}

VirtualTime UsedInLastPeriod(VirtualTime now) {
    VirtualTime from = now - sections.period;
    int kept = 0;
    VirtualTime used = 0;
    for (int index = 0; index < sections.stretchCount; ++index) {
        const RealTimeStretch& stretch = sections.stretches[index];
        if (stretch.end > from) {
            used += stretch.end - std::max(stretch.start, from);
            sections.stretches[kept++] = stretch;
        }
    }
    sections.stretchCount = kept;
    if (sections.realTime) {
        used += now - std::max(sections.stretchStart, from);
    }
    return used;
}

void AddStretch(VirtualTime end) {
    if (sections.stretchCount == StretchCapacity) {
        // The two oldest become one with the time between them: never less than what ran.
        sections.stretches[1].start = sections.stretches[0].start;
        for (int index = 1; index < StretchCapacity; ++index) {
            sections.stretches[index - 1] = sections.stretches[index];
        }
        --sections.stretchCount;
    }
    sections.stretches[sections.stretchCount++] = {sections.stretchStart, end};
}

bool RaiseRealTime(VirtualTime now) {
    if (serialSystem.setScheduler(SCHED_FIFO, RealTimePriority) != 0) {
        sections.realTimeRefused = true;
        sections.refusalError = errno;
        return false;
    }
    sections.realTime = true;
    sections.stretchStart = now;
    return true;
}

void LowerRealTime(VirtualTime now) {
    if (sections.throttled) {
        AddStretch(now);
    }
    serialSystem.setScheduler(SCHED_OTHER, 0);
    sections.realTime = false;
}

// Real-time priority as long as the budget lasts, else normal priority until it has grown.
void Plan(VirtualTime now) {
    if (!sections.throttled) {
        if (!sections.realTime) {
            RaiseRealTime(now);
        }
        sections.reviewAt = Never;
        return;
    }
    VirtualTime left = sections.allowance - UsedInLastPeriod(now);
    if (sections.realTime) {
        if (left > 0) {
            sections.reviewAt = now + std::max(left, ReviewInterval);
            return;
        }
        LowerRealTime(now);
    } else if (left >= RiseBudget) {
        if (RaiseRealTime(now)) {
            sections.reviewAt = now + left;
        }
        return;
    }
    sections.reviewAt = now + ReviewInterval;
}

}  // namespace

void SerialDevicesEnterTimedSection() {
    if (sections.active) {
        return;
    }
    sections.active = true;
    bool first = !sections.prepared;
    if (first) {
        Prepare();
    }
    Pin();
    if (RealTimePossible()) {
        Plan(CurrentTime());
    }
    if (first) {
        ReportLimits();
    }
}

void ReviewTimedSection() {
    if (!sections.active || !RealTimePossible()) {
        return;
    }
    VirtualTime now = CurrentTime();
    if (now >= sections.reviewAt) {
        Plan(now);
    }
}

void SerialDevicesLeaveTimedSection() {
    if (!sections.active) {
        return;
    }
    sections.active = false;
    if (sections.realTime) {
        LowerRealTime(CurrentTime());
    }
    if (sections.pinned) {
        serialSystem.setAffinity(&sections.originalCpus);
        sections.pinned = false;
    }
}

void EndTimedSections() {
    SerialDevicesLeaveTimedSection();
    if (sections.memoryLocked) {
        serialSystem.munlockall();
    }
    sections = TimedSections{};
}

void AllowRealTimeSections(bool allowed) {
    realTimeAllowed = allowed;
}

// "Interrupts disabled" for a process on Linux: memory locked, the process pinned to its CPU and
// raised to SCHED_FIFO where that is permitted, back to normal scheduling when the section ends.
//
// The kernel lets real-time tasks of a CPU run for at most sched_rt_runtime_us of every
// sched_rt_period_us (950 ms of each second by default) and then stalls them until the period
// is over: in a capture of a full second that stall falls into the message. The kernel takes the
// runtime off a CPU's account once a period, at a moment a process cannot see; whatever that
// moment, the account never holds more than what ran at real-time priority during the last
// period. So the process keeps its own real-time time of the last period below the runtime: when
// the budget is spent it goes on at normal priority, which a message survives far better than a
// stall, and rises again as soon as its older real-time time has left the period.

#include "platform/timed_section.h"

#include <sys/mman.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/machine.h"
#include "platform/program.h"
#include "platform/serial_device.h"
#include "platform/serial_system.h"

namespace {

// Above every ordinary task and below the kernel's interrupt threads (priority 50 on kernels
// that thread them), which must go on feeding the UART while a section spins.
constexpr int RealTimePriority = 1;

// The kernel's defaults, used where its settings cannot be read.
constexpr int64_t DefaultPeriodMicroseconds = 1000000;
constexpr int64_t DefaultRuntimeMicroseconds = 950000;
// Device accesses review the budget. Within a message the longest time without one is a single
// entry of a pulse table, 65,535 ticks (55 ms); the budget keeps more than that in hand.
constexpr VirtualTime BudgetReserve = 100000 * QuantaPerMicrosecond;
constexpr VirtualTime Never = std::numeric_limits<VirtualTime>::max();
constexpr int StretchCapacity = 16;

struct RealTimeStretch {
    VirtualTime end;
    VirtualTime used;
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
    VirtualTime allowance = 0;  // the runtime less the reserve
    VirtualTime stretchStart = 0;
    VirtualTime reviewAt = Never;
    RealTimeStretch stretches[StretchCapacity] = {};  // oldest first
    int stretchCount = 0;
};

TimedSections sections;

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
    return !sections.realTimeRefused && (!sections.throttled || sections.allowance > 0);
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
    int kept = 0;
    VirtualTime used = 0;
    for (int index = 0; index < sections.stretchCount; ++index) {
        if (sections.stretches[index].end > now - sections.period) {
            used += sections.stretches[index].used;
            sections.stretches[kept++] = sections.stretches[index];
        }
    }
    sections.stretchCount = kept;
    return used;
}

void AddStretch(VirtualTime end) {
    if (sections.stretchCount == StretchCapacity) {
        // The two oldest become one that counts until the later of them leaves the period:
        // never less than what ran.
        sections.stretches[1].used += sections.stretches[0].used;
        for (int index = 1; index < StretchCapacity; ++index) {
            sections.stretches[index - 1] = sections.stretches[index];
        }
        --sections.stretchCount;
    }
    sections.stretches[sections.stretchCount++] = {end, end - sections.stretchStart};
}

void LowerRealTime() {
    serialSystem.setScheduler(SCHED_OTHER, 0);
    sections.realTime = false;
}

// Real-time priority from now on as long as the budget lasts, else normal priority until the
// budget has grown again.
void Plan(VirtualTime now) {
    VirtualTime left = sections.throttled ? sections.allowance - UsedInLastPeriod(now) : Never;
    if (left <= 0) {
        if (sections.realTime) {
            LowerRealTime();
        }
        sections.reviewAt = sections.stretches[0].end + sections.period;
        return;
    }
    if (!sections.realTime) {
        if (serialSystem.setScheduler(SCHED_FIFO, RealTimePriority) != 0) {
            sections.realTimeRefused = true;
            sections.refusalError = errno;
            return;
        }
        sections.realTime = true;
    }
    sections.stretchStart = now;
    sections.reviewAt = sections.throttled ? now + left : Never;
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
    if (now < sections.reviewAt) {
        return;
    }
    if (sections.realTime) {
        AddStretch(now);
    }
    Plan(now);
}

void SerialDevicesLeaveTimedSection() {
    if (!sections.active) {
        return;
    }
    sections.active = false;
    if (sections.realTime) {
        if (sections.throttled) {
            AddStretch(CurrentTime());
        }
        LowerRealTime();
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

// Channel 0 of an 8254 interval timer: the counter latch, the low/high byte flip-flops, and the
// counting modes the PC uses (2, the rate generator, and 3, the BIOS's square wave).

#include "platform/machine/interval_timer.h"

#include <limits>

#include "platform/machine/virtual_clock.h"

namespace {

constexpr int DataPortChannel0 = 0;
constexpr int CommandPort = 3;
constexpr uint32_t FullCount = 65536;  // a reload value of 0

struct IntervalTimer {
    int mode;
    int access;  // 1 low byte, 2 high byte, 3 low then high
    uint32_t reload;
    VirtualTime loadTime;
    bool waitingForCount;
    bool writeHighNext;
    uint8_t lowByteWritten;
    bool latched;
    uint16_t latchValue;
    bool readHighNext;
};

IntervalTimer timer;

// Whole ticks from one moment to a later one. Every clock reading divides: in 64 bits while the
// span fits in them (43 hours), which is several times as fast as a 128-bit division.
uint64_t TicksSince(VirtualTime from, VirtualTime to) {
    VirtualTime span = to - from;
    if (span <= std::numeric_limits<int64_t>::max()) {
        return static_cast<uint64_t>(static_cast<int64_t>(span) /
                                     static_cast<int64_t>(QuantaPerTick));
    }
    return static_cast<uint64_t>(span / QuantaPerTick);
}

uint16_t CountAt(VirtualTime time) {
    if (timer.waitingForCount) {
        return static_cast<uint16_t>(timer.reload);
    }
    uint64_t elapsed = TicksSince(timer.loadTime, time);
    uint32_t period = timer.reload;
    uint32_t count = 0;
    if (timer.mode == 3) {
        // Square wave: the counter steps by two through each half period.
        count = period - static_cast<uint32_t>((2 * elapsed) % period);
    } else if (timer.mode == 2) {
        count = period - static_cast<uint32_t>(elapsed % period);
    } else {
        count = static_cast<uint32_t>((period - elapsed % FullCount) % FullCount);
    }
    return static_cast<uint16_t>(count);
}

uint8_t ByteOf(uint16_t value, bool high) {
    return high ? value >> 8 : value & 0xFF;
}

}  // namespace

void ResetIntervalTimer() {
    timer = IntervalTimer{3, 3, FullCount, 0, false, false, 0, false, 0, false};
}

uint8_t IntervalTimerRead(int port, VirtualTime time) {
    if (port != DataPortChannel0) {
        return 0xFF;
    }
    uint16_t value = timer.latched ? timer.latchValue : CountAt(AccessTime(time));
    bool high = timer.access == 2 || (timer.access == 3 && timer.readHighNext);
    if (timer.access == 3) {
        timer.readHighNext = !timer.readHighNext;
    }
    if (timer.latched && (timer.access != 3 || !timer.readHighNext)) {
        timer.latched = false;
    }
    return ByteOf(value, high);
}

void IntervalTimerWrite(int port, uint8_t value, VirtualTime time) {
    time = AccessTime(time);
    if (port == CommandPort) {
        if ((value >> 6) != 0) {
            return;  // channels 1 and 2 are not modelled
        }
        int access = (value >> 4) & 3;
        if (access == 0) {
            if (!timer.latched) {
                timer.latched = true;
                timer.latchValue = CountAt(time);
            }
            return;
        }
        timer.access = access;
        timer.mode = (value >> 1) & 7;
        if (timer.mode > 5) {
            timer.mode -= 4;  // modes 6 and 7 are 2 and 3
        }
        timer.waitingForCount = true;
        timer.writeHighNext = false;
        timer.readHighNext = false;
        timer.latched = false;
        return;
    }
    if (port != DataPortChannel0) {
        return;
    }
    if (timer.access == 3 && !timer.writeHighNext) {
        timer.lowByteWritten = value;
        timer.writeHighNext = true;
        return;
    }
    uint32_t count = 0;
    if (timer.access == 3) {
        count = static_cast<uint32_t>(value) << 8 | timer.lowByteWritten;
    } else if (timer.access == 2) {
        count = static_cast<uint32_t>(value) << 8;
    } else {
        count = value;
    }
    timer.writeHighNext = false;
    timer.reload = count == 0 ? FullCount : count;
    timer.loadTime = time;
    timer.waitingForCount = false;
}

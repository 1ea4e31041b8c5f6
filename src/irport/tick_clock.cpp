#include "irport/tick_clock.h"

#include "irport/line_driver.h"
#include "platform/io_ports.h"

namespace {

constexpr uint16_t TimerData = 0x40;
constexpr uint16_t TimerCommand = 0x43;
constexpr uint8_t RateGeneratorLowHighBinary = 0x34;  // channel 0, low then high byte, mode 2
constexpr uint8_t LatchChannel0 = 0x00;

// Owned by the timed activity that reset it last.
uint16_t lastTimerReading = 0;
uint16_t tickHighWord = 0;

}  // namespace

void StartTickClock() {
    WritePort(TimerCommand, RateGeneratorLowHighBinary);
    WritePort(TimerData, 0x00);
    WritePort(TimerData, 0x00);  // a reload of 0 counts through all 65,536 values
}

void ResetTickCount() {
    lastTimerReading = 0;
    tickHighWord = 0;
}

TickCount ReadTicks() {
    WritePort(TimerCommand, LatchChannel0);
    uint8_t low = ReadPort(TimerData);
    uint8_t high = ReadPort(TimerData);
    // The counter runs down; inverted it runs up.
    uint16_t value = static_cast<uint16_t>(~(high * 256 + low));
    if (value < lastTimerReading) {
        ++tickHighWord;
    }
    lastTimerReading = value;
    return static_cast<TickCount>(static_cast<uint32_t>(tickHighWord) << 16 | value);
}

void WaitUntilTicks(TickCount deadline) {
    while (ReadTicks() <= deadline) {
    }
}

double MeasureSystemTiming() {
    ResetTickCount();
    TickCount largestGap = 0;
    DisableInterrupts();
    TickCount now = ReadTicks();
    TickCount end = now + SystemTimingSpan;
    do {
        ReceiverActive();
        TickCount previous = now;
        now = ReadTicks();
        TickCount gap = now - previous;
        if (gap > largestGap) {
            largestGap = gap;
        }
    } while (now <= end);
    EnableInterrupts();
    return largestGap / static_cast<double>(TicksPerSecond);
}

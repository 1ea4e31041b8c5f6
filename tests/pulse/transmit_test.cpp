// Transmission on the simulated port, seen in the register writes it makes and in the light it
// records: the schedule, the carrier bytes of the LED levels, and the frames a receiver sees.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "pulse/recorded_light.h"
#include "pulse/transmit.h"
#include "support/sim_session.h"

namespace {

constexpr int ModemControlOffset = 4;
constexpr int TransmitHoldingOffset = 0;
constexpr uint8_t ModemControlRts = 0x02;
constexpr uint8_t CarrierByteValue = 0x12;

// A clock reading is three port accesses (latch, low byte, high byte). At a quarter tick each, an
// edge comes within 1.75 ticks after its deadline: less than one tick to the first reading past
// it, up to one more waiting pass, and the reading itself.
constexpr VirtualTime TickExactAccess = QuantaPerTick / 4;
constexpr VirtualTime LatestEdge = QuantaPerTick + 3 * TickExactAccess;

// Output levels as the operator enters them; the settings hold them XOR 1.
uint8_t TransmitterModeOf(int level) {
    return static_cast<uint8_t>(level ^ 1);
}

void StartTransmitter(int level, TransmitterWiring wiring = TransmitterWiring::High,
                      VirtualTime accessCost = TickExactAccess) {
    PlatformOptions options = TestOptions();
    options.accessCost = accessCost;
    options.transmitterWiring = wiring;
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.transmitterMode = TransmitterModeOf(level);
    ASSERT_TRUE(OpenIrPort(1));
    StartTickClock();
}

struct TransmitterEdge {
    VirtualTime time;
    bool on;
    int carrierBytes;  // written after this edge and before the next
};

struct Transmission {
    VirtualTime end;
    std::vector<TransmitterEdge> edges;  // one per modem control write
    int disables;
    int enables;
};

PulseTable TableOf(const std::vector<uint16_t>& entries) {
    PulseTable table{};
    for (size_t index = 0; index < entries.size() && index < PulseTableLength; ++index) {
        table.duration[index + 1] = entries[index];
    }
    return table;
}

Transmission Transmit(const PulseTable& table, TickCount finalPause) {
    size_t firstWrite = SimRegisterWrites(0).size();
    int disables = InterruptDisableCount();
    int enables = InterruptEnableCount();
    TransmitPulseTrain(table, finalPause);
    Transmission transmission{
        MachineTime(), {}, InterruptDisableCount() - disables, InterruptEnableCount() - enables};
    const std::vector<RegisterWrite>& writes = SimRegisterWrites(0);
    for (size_t index = firstWrite; index < writes.size(); ++index) {
        const RegisterWrite& write = writes[index];
        if (write.offset == ModemControlOffset) {
            bool rts = (write.value & ModemControlRts) != 0;
            bool on = rts != ((irSettings.transmitterMode & 1) != 0);
            transmission.edges.push_back({write.time, on, 0});
        } else if (write.offset == TransmitHoldingOffset) {
            EXPECT_EQ(write.value, CarrierByteValue);
            EXPECT_FALSE(transmission.edges.empty()) << "carrier before the first edge";
            if (!transmission.edges.empty()) {
                ++transmission.edges.back().carrierBytes;
            }
        }
    }
    return transmission;
}

std::vector<uint16_t> SonyEntries(const std::string& digits) {
    std::vector<uint16_t> entries = {2864};
    for (char digit : digits) {
        entries.push_back(716);
        entries.push_back(digit == '1' ? 1432 : 716);
    }
    return entries;
}

struct ScheduleCase {
    const char* name;
    std::vector<uint16_t> entries;  // up to the first 0
    TickCount finalPause;
};

TEST(Transmit, EveryEdgeKeepsToItsAbsoluteDeadline) {
    const ScheduleCase cases[] = {
        {"a 20-bit message of ones", SonyEntries("11111111111111111111"), 7869},
        {"entries above 32,767 ticks", {40000, 716, 65535, 100}, 3000},
        {"first entry 0", {}, 5000},
        {"a list ending with a space", {716, 716}, 2000},
        {"final pause of 0", {716, 716, 1432}, 0},
        {"negative final pause", {716, 716, 1432}, -5000},
        {"no 0 among all 201 entries", std::vector<uint16_t>(PulseTableLength, 100), 500},
    };
    for (const ScheduleCase& test : cases) {
        SCOPED_TRACE(test.name);
        StartTransmitter(1);
        Transmission sent = Transmit(TableOf(test.entries), test.finalPause);
        EXPECT_EQ(sent.disables, 1);
        EXPECT_EQ(sent.enables, 1);
        EXPECT_TRUE(InterruptsEnabled());

        // One switch per entry, then the final switch-off.
        ASSERT_EQ(sent.edges.size(), test.entries.size() + 1);
        VirtualTime first = sent.edges[0].time;
        int64_t scheduled = 0;
        for (size_t index = 0; index < test.entries.size(); ++index) {
            const TransmitterEdge& edge = sent.edges[index];
            EXPECT_EQ(edge.on, index % 2 == 0) << "edge " << index + 1;
            VirtualTime lateness = edge.time - first - Ticks(scheduled);
            if (index > 0) {
                EXPECT_GT(lateness, 0) << "edge " << index + 1;
                EXPECT_LT(lateness, LatestEdge) << "edge " << index + 1;
            }
            scheduled += test.entries[index];
        }
        const TransmitterEdge& last = sent.edges.back();
        EXPECT_FALSE(last.on);
        if (!test.entries.empty()) {
            EXPECT_GT(last.time - first - Ticks(scheduled), 0);
            EXPECT_LT(last.time - first - Ticks(scheduled), LatestEdge);
        }
        if (test.finalPause > 0) {
            VirtualTime lateness = sent.end - first - Ticks(scheduled + test.finalPause);
            EXPECT_GT(lateness, 0);
            EXPECT_LT(lateness, LatestEdge);
        } else {
            // Over at the first clock reading after the switch-off.
            EXPECT_EQ(sent.end - last.time, Ticks(1));
        }
        StopPlatform();
    }
}

TEST(Transmit, ASecondCallStartsItsScheduleAtItsOwnFirstReading) {
    StartTransmitter(1);
    PulseTable table = TableOf(SonyEntries("101010000001"));
    Transmission first = Transmit(table, 25053);
    Transmission second = Transmit(table, 25053);
    ASSERT_EQ(first.edges.size(), second.edges.size());
    for (size_t index = 1; index < first.edges.size(); ++index) {
        VirtualTime firstOffset = first.edges[index].time - first.edges[0].time;
        VirtualTime secondOffset = second.edges[index].time - second.edges[0].time;
        EXPECT_LT(std::abs(static_cast<int64_t>(firstOffset - secondOffset)), LatestEdge) << "edge " << index + 1;
        EXPECT_EQ(first.edges[index].on, second.edges[index].on);
    }
    StopPlatform();
}

// n = (entry + 46) div 93 bytes in every mark of the LED levels, none in a space, none at all in
// the RTS levels; the modem control switches the same way on every level.
TEST(Transmit, CarrierBytesFillTheMarksOfTheLedLevelsOnly) {
    const std::vector<uint16_t> entries = {2864, 716, 716, 716, 1432, 716, 46,
                                           716,  47,  716, 139, 716,  140};
    const int ledBytes[] = {31, 0, 8, 0, 15, 0, 0, 0, 1, 0, 1, 0, 2};
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        StartTransmitter(level);
        Transmission sent = Transmit(TableOf(entries), 1000);
        ASSERT_EQ(sent.edges.size(), entries.size() + 1);
        for (size_t index = 0; index < entries.size(); ++index) {
            EXPECT_EQ(sent.edges[index].on, index % 2 == 0) << "entry " << index + 1;
            EXPECT_EQ(sent.edges[index].carrierBytes, level >= 2 ? ledBytes[index] : 0)
                << "entry " << index + 1;
        }
        EXPECT_EQ(sent.edges.back().carrierBytes, 0);
        StopPlatform();
    }
}

// Microseconds of ticks, to the nearest whole one.
int MicrosecondsOf(int64_t ticks) {
    return static_cast<int>(std::lround(ticks * 1e6 / TicksPerSecond));
}

// On the LED wiring a mark is light for as long as its carrier frames last, 9 bit times of
// 115,200 baud each, back to back; in the spaces the line is dark.
TEST(Transmit, LedLightIsARunOfBackToBackCarrierFramesPerMark) {
    for (int level : {2, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        StartTransmitter(level, TransmitterWiring::Led, 1000 * QuantaPerNanosecond);
        std::vector<uint16_t> entries = SonyEntries("101010000001");
        Transmit(TableOf(entries), 25053);
        StopPlatform();
        const std::string& recording = CapturedRecording();
        EXPECT_EQ(recording.rfind("carrier 38400\n", 0), 0u) << recording;
        std::vector<RecordedFrame> frames = RecordedFrames(recording);
        ASSERT_EQ(frames.size(), 1u) << recording;
        const std::vector<int>& elements = frames[0].elements;
        ASSERT_EQ(elements.size(), entries.size()) << recording;
        for (size_t index = 0; index < entries.size(); index += 2) {
            double frameMicroseconds = 9 * 1e6 / 115200;
            int bytes = (entries[index] + 46) / 93;
            EXPECT_NEAR(elements[index], bytes * frameMicroseconds, 1.0) << "mark " << index + 1;
        }
        // Each mark starts on its schedule, however long the carrier of the one before lasted.
        long markStart = 0;
        int64_t scheduled = 0;
        for (size_t index = 0; index < entries.size(); ++index) {
            if (index % 2 == 0) {
                EXPECT_NEAR(markStart, MicrosecondsOf(scheduled), 5) << "mark " << index + 1;
            }
            markStart += elements[index];
            scheduled += entries[index];
        }
    }
}

// What a receiver sees of the RTS levels at the program's own access cost (1 µs): every element
// within a polling pass of its ticks, frames one 45 ms period apart.
TEST(Transmit, RtsLevelsRecordSonyFramesAsScheduled) {
    struct Wiring {
        int level;
        TransmitterWiring wiring;
    };
    const std::string digits = "110100111000101";
    for (Wiring wired : {Wiring{1, TransmitterWiring::High}, Wiring{0, TransmitterWiring::Low}}) {
        SCOPED_TRACE("level " + std::to_string(wired.level));
        StartTransmitter(wired.level, wired.wiring, 1000 * QuantaPerNanosecond);
        std::vector<uint16_t> entries = SonyEntries(digits);
        PulseTable table = TableOf(entries);
        TickCount finalPause = 53693;
        for (uint16_t entry : entries) {
            finalPause -= entry;
        }
        for (int repeat = 0; repeat < 3; ++repeat) {
            Transmit(table, finalPause);
        }
        StopPlatform();
        std::vector<RecordedFrame> frames = RecordedFrames(CapturedRecording());
        ASSERT_EQ(frames.size(), 3u) << CapturedRecording();
        // A polling pass is one clock reading, 3 µs; another µs for rounding to whole ones.
        constexpr int ToleranceMicroseconds = 5;
        for (size_t frame = 0; frame < frames.size(); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame + 1));
            const std::vector<int>& elements = frames[frame].elements;
            ASSERT_EQ(elements.size(), entries.size());
            EXPECT_NEAR(elements[0], 2400, ToleranceMicroseconds);
            for (size_t index = 1; index < entries.size(); ++index) {
                EXPECT_NEAR(elements[index], MicrosecondsOf(entries[index]), ToleranceMicroseconds)
                    << "element " << index + 1;
            }
            if (frame > 0) {
                EXPECT_NEAR(frames[frame].start - frames[frame - 1].start, MicrosecondsOf(53693),
                            2 * ToleranceMicroseconds);
            }
        }
    }
}

}  // namespace

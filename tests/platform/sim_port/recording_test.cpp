// The recording of the light the simulated transmitter emits: pulse/space text that starts with
// the darkness from time 0, has each edge at its nearest microsecond, ends with the last pulse and
// is complete when the platform stops.

#include <string>

#include <gtest/gtest.h>

#include "platform/io_ports.h"
#include "support/com1_registers.h"
#include "support/sim_session.h"

namespace {

using namespace com1;

constexpr uint8_t DtrOnly = 0x01;
constexpr uint8_t DtrAndRts = 0x03;

// Tenths of a microsecond, so that a test can put an edge just off a whole microsecond.
VirtualTime Tenths(int64_t tenths) {
    return tenths * QuantaPerMicrosecond / 10;
}

// An access cost of one quantum puts every write where the test says.
PlatformOptions CheapOptions(TransmitterWiring wiring, VirtualTime accessCost = 1) {
    PlatformOptions options = TestOptions();
    options.accessCost = accessCost;
    options.transmitterWiring = wiring;
    return options;
}

void WriteAt(VirtualTime time, uint16_t port, uint8_t value) {
    ASSERT_LE(MachineTime(), time);
    AdvanceMachineTime(time - MachineTime());
    WritePort(port, value);
}

void AdvanceTo(VirtualTime time) {
    ASSERT_LE(MachineTime(), time);
    AdvanceMachineTime(time - MachineTime());
}

TEST(Recording, RtsWiringRecordsEachEdgeAtItsNearestMicrosecond) {
    // Edges at 100.4, 350.6 and 1000.0 us; the platform stops at 1500.2 us with the LED lit.
    const std::string expected = "space 100\npulse 251\nspace 649\npulse 500\n";
    const struct {
        TransmitterWiring wiring;
        uint8_t lit;
        uint8_t dark;
    } wirings[] = {{TransmitterWiring::High, DtrAndRts, DtrOnly},
                   {TransmitterWiring::Low, DtrOnly, DtrAndRts}};
    for (const auto& w : wirings) {
        StartTestPlatform(CheapOptions(w.wiring));
        WriteAt(Tenths(1004), ModemControl, w.lit);
        WriteAt(Tenths(3506), ModemControl, w.dark);
        WriteAt(Tenths(10000), ModemControl, w.lit);
        AdvanceTo(Tenths(15002));
        StopPlatform();
        EXPECT_EQ(CapturedRecording(), expected) << "lit by MCR " << int{w.lit};
    }
}

TEST(Recording, EndsWithTheLastPulse) {
    StartTestPlatform(CheapOptions(TransmitterWiring::High));
    WriteAt(Microseconds(20), ModemControl, DtrAndRts);
    WriteAt(Microseconds(30), ModemControl, DtrOnly);
    AdvanceTo(Microseconds(90000));
    StopPlatform();
    EXPECT_EQ(CapturedRecording(), "space 20\npulse 10\n");
}

TEST(Recording, LowWiringIsDarkWhileDtrIsDown) {
    // The port closed (MCR 0) emits nothing, whatever RTS says.
    StartTestPlatform(CheapOptions(TransmitterWiring::Low));
    WriteAt(Microseconds(10), ModemControl, 0x00);
    WriteAt(Microseconds(20), ModemControl, DtrOnly);
    WriteAt(Microseconds(25), ModemControl, 0x00);
    StopPlatform();
    EXPECT_EQ(CapturedRecording(), "space 20\npulse 5\n");
}

TEST(Recording, FileGrowsAsTheProgramRunsAndIsCompleteAtTheStop) {
    TempDir dir;
    PlatformOptions options = CheapOptions(TransmitterWiring::High);
    options.captureRecording = false;
    options.recordingFile = dir.Path("sent.txt");
    StartTestPlatform(options);
    WriteAt(Microseconds(100), ModemControl, DtrAndRts);
    WriteAt(Microseconds(200), ModemControl, DtrOnly);
    WriteAt(Microseconds(300), ModemControl, DtrAndRts);
    AdvanceTo(Microseconds(350));
    EnableInterrupts();  // the end of a timed activity brings the file up to date
    EXPECT_EQ(dir.Read("sent.txt"), "space 100\npulse 100\nspace 100\n");
    AdvanceTo(Microseconds(400));
    StopPlatform();
    EXPECT_EQ(dir.Read("sent.txt"), "space 100\npulse 100\nspace 100\npulse 100\n");
}

// The carrier set-up: divisor 1 (115,200 baud), 7 data bits, 1 stop bit.
void SetUpCarrier() {
    WritePort(LineControl, 0x80);
    WritePort(Data, 0x01);
    WritePort(InterruptEnable, 0x00);
    WritePort(LineControl, 0x02);
}

void SendFrames(int count, uint8_t byte) {
    for (int index = 0; index < count; ++index) {
        while ((ReadPort(LineStatus) & 0x20) == 0) {
        }
        WritePort(Data, byte);
    }
}

// The transmitter is polled every 0.1 us; each first byte goes out one poll after its moment.
constexpr VirtualTime LedPollCost = QuantaPerMicrosecond / 10;

TEST(Recording, LedWiringRecordsRunsOfCarrierFramesAsPulses) {
    StartTestPlatform(CheapOptions(TransmitterWiring::Led, LedPollCost));
    SetUpCarrier();
    // Five frames of 78.125 us from 1000.1 us: light until 1390.725 us.
    AdvanceTo(Microseconds(1000));
    SendFrames(5, 0x12);
    // Two frames after a gap of 5 us, shorter than a bit time (8.68 us): the same pulse, until
    // 1395.725 + 2 * 78.125 = 1551.975 us.
    AdvanceTo(Microseconds(1000) + 5 * 78125 * QuantaPerNanosecond + Microseconds(5));
    SendFrames(2, 0x12);
    // One frame after a longer gap: a pulse of its own, from 3000.1 us to 3078.225 us.
    AdvanceTo(Microseconds(3000));
    SendFrames(1, 0x12);
    StopPlatform();
    EXPECT_EQ(CapturedRecording(), "carrier 38400\nspace 1000\npulse 552\nspace 1448\npulse 78\n");
}

TEST(Recording, LedWiringNamesWhatWasSentWhenItIsNoCarrier) {
    StartTestPlatform(CheapOptions(TransmitterWiring::Led, LedPollCost));
    WritePort(LineControl, 0x80);
    WritePort(Data, 0x0C);  // 9,600 baud
    WritePort(LineControl, 0x03);
    testing::internal::CaptureStderr();
    AdvanceTo(Microseconds(100));
    SendFrames(1, 0x55);
    std::string report = testing::internal::GetCapturedStderr();
    StopPlatform();
    EXPECT_NE(report.find("0x55"), std::string::npos) << report;
    EXPECT_NE(report.find("9600 baud"), std::string::npos) << report;
    EXPECT_EQ(CapturedRecording().find("carrier"), std::string::npos) << CapturedRecording();
}

TEST(Recording, LedWiringSendsNothingDuringABreak) {
    StartTestPlatform(CheapOptions(TransmitterWiring::Led, LedPollCost));
    SetUpCarrier();
    WritePort(LineControl, 0x42);
    AdvanceTo(Microseconds(100));
    SendFrames(3, 0x12);
    StopPlatform();
    EXPECT_EQ(CapturedRecording(), "");
}

}  // namespace

// The simulated 8250 behind COM1 at register level: what reads back, when the transmitter's
// holding and shift registers empty, and what CTS shows of the receiver's scene.

#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/io_ports.h"
#include "support/com1_registers.h"
#include "support/sim_session.h"

namespace {

using namespace com1;

constexpr uint8_t HoldingEmpty = 0x20;
constexpr uint8_t TransmitterEmpty = 0x40;
constexpr uint8_t ClearToSend = 0x10;
constexpr uint8_t ClearToSendChanged = 0x01;

// One 9-bit frame (start, 7 data bits, stop) at 115,200 baud: 78.125 us.
constexpr VirtualTime CarrierFrame = 78125 * QuantaPerNanosecond;

void StartCheap(PlatformOptions options = TestOptions()) {
    options.accessCost = 1;  // one quantum, so that every read happens where the test puts it
    StartTestPlatform(options);
}

void AdvanceTo(VirtualTime time) {
    ASSERT_LE(MachineTime(), time);
    AdvanceMachineTime(time - MachineTime());
}

void SetDivisorAndLineControl(uint16_t divisor, uint8_t lineControl) {
    WritePort(LineControl, 0x80);
    WritePort(Data, static_cast<uint8_t>(divisor & 0xFF));
    WritePort(InterruptEnable, static_cast<uint8_t>(divisor >> 8));
    WritePort(LineControl, lineControl);
}

TEST(SimUart, BiosTableNamesTheSimulatedPortsOnly) {
    StartCheap();
    EXPECT_EQ(ReadBiosWord(0), 0x3F8);
    EXPECT_EQ(ReadBiosWord(2), 0x2F8);
    EXPECT_EQ(ReadBiosWord(4), 0);
    EXPECT_EQ(ReadBiosWord(6), 0);
    EXPECT_EQ(ReadPort(0x3E8 + 4), 0xFF);  // nothing answers where no port is
    StopPlatform();
}

TEST(SimUart, RegistersReadBackAsAn8250Holds) {
    StartCheap();
    WritePort(ModemControl, 0xFF);
    EXPECT_EQ(ReadPort(ModemControl), 0x1F);  // the upper three bits do not exist
    WritePort(LineControl, 0x5B);
    EXPECT_EQ(ReadPort(LineControl), 0x5B);

    // With the divisor latch on, offsets 0 and 1 are the divisor and no frame is sent.
    WritePort(LineControl, 0x80);
    WritePort(Data, 0x01);
    WritePort(InterruptEnable, 0x02);
    EXPECT_EQ(ReadPort(Data), 0x01);
    EXPECT_EQ(ReadPort(InterruptEnable), 0x02);
    EXPECT_EQ(ReadPort(LineStatus), HoldingEmpty | TransmitterEmpty);

    // With it off, offset 1 is the interrupt enable register, four bits wide.
    WritePort(LineControl, 0x02);
    WritePort(InterruptEnable, 0xFF);
    EXPECT_EQ(ReadPort(InterruptEnable), 0x0F);
    WritePort(LineControl, 0x80);
    EXPECT_EQ(ReadPort(Data), 0x01);
    EXPECT_EQ(ReadPort(InterruptEnable), 0x02);

    // Tests see every write, in order.
    const std::vector<RegisterWrite>& writes = SimRegisterWrites(0);
    const std::pair<int, uint8_t> expected[] = {{4, 0xFF}, {3, 0x5B}, {3, 0x80}, {0, 0x01},
                                                {1, 0x02}, {3, 0x02}, {1, 0xFF}, {3, 0x80}};
    ASSERT_EQ(writes.size(), std::size(expected));
    for (size_t index = 0; index < writes.size(); ++index) {
        EXPECT_EQ(writes[index].offset, expected[index].first) << index;
        EXPECT_EQ(writes[index].value, expected[index].second) << index;
    }
    StopPlatform();
}

TEST(SimUart, ScratchKeepsItsByteAndNoInterruptIsEverPending) {
    constexpr uint16_t InterruptIdentity = Base + 2;  // the FIFO control register to write
    constexpr uint16_t Scratch = Base + 7;
    StartCheap();
    for (uint8_t value : {uint8_t{0xA5}, uint8_t{0x00}, uint8_t{0x5A}}) {
        WritePort(Scratch, value);
        EXPECT_EQ(ReadPort(Scratch), value);
    }
    WritePort(InterruptIdentity, 0xC7);  // a FIFO switched on and cleared: none is there
    EXPECT_EQ(ReadPort(InterruptIdentity), 0x01);
    EXPECT_EQ(ReadPort(LineStatus), HoldingEmpty | TransmitterEmpty);
    EXPECT_EQ(ReadPort(Scratch), 0x5A);
    StopPlatform();
}

struct FrameCase {
    uint16_t divisor;
    uint8_t lineControl;
    int bits;  // start, data, parity and stop bits
};

TEST(SimUart, TransmitterEmptiesOneFrameAfterTheByte) {
    const FrameCase cases[] = {
        {1, 0x02, 9},    // the carrier set-up: 7 data bits, 1 stop bit
        {1, 0x03, 10},   // 8N1
        {1, 0x07, 11},   // 8 data bits, 2 stop bits
        {1, 0x1B, 11},   // 8 data bits, parity, 1 stop bit
        {12, 0x03, 10},  // 9,600 baud
    };
    for (const FrameCase& c : cases) {
        StartCheap();
        SetDivisorAndLineControl(c.divisor, c.lineControl);
        VirtualTime frame = c.bits * c.divisor * QuantaPerSecond / 115200;
        VirtualTime start = MachineTime();
        WritePort(Data, 0x12);
        // The byte moves on into the idle shift register at once.
        EXPECT_EQ(ReadPort(LineStatus), HoldingEmpty) << c.bits << " bits";
        AdvanceTo(start + frame - 2);
        EXPECT_EQ(ReadPort(LineStatus), HoldingEmpty) << c.bits << " bits";
        AdvanceTo(start + frame + 1);
        EXPECT_EQ(ReadPort(LineStatus), HoldingEmpty | TransmitterEmpty) << c.bits << " bits";
        StopPlatform();
    }
}

TEST(SimUart, SecondByteWaitsInTheHoldingRegister) {
    StartCheap();
    SetDivisorAndLineControl(1, 0x02);
    VirtualTime start = MachineTime();
    WritePort(Data, 0x12);
    WritePort(Data, 0x12);
    EXPECT_EQ(ReadPort(LineStatus), 0);
    const struct {
        VirtualTime at;
        uint8_t status;
    } moments[] = {
        {start + CarrierFrame - 1, 0},
        {start + CarrierFrame, HoldingEmpty},
        {start + 2 * CarrierFrame - 1, HoldingEmpty},
        {start + 2 * CarrierFrame, HoldingEmpty | TransmitterEmpty},
    };
    for (const auto& moment : moments) {
        AdvanceTo(moment.at);
        EXPECT_EQ(ReadPort(LineStatus), moment.status)
            << static_cast<int64_t>(moment.at - start) << " quanta";
    }
    StopPlatform();
}

TEST(SimUart, ClearToSendFollowsTheSceneInEitherLevel) {
    // Dark until 100 us, light until 300 us, dark until 350 us, then the scene is over.
    const struct {
        VirtualTime at;
        bool light;
    } moments[] = {{Microseconds(50), false},
                   {Microseconds(100), true},
                   {Microseconds(299), true},
                   {Microseconds(300), false},
                   {Microseconds(500), false}};
    for (bool activeLow : {false, true}) {
        PlatformOptions options = TestOptions();
        options.receiverActiveLow = activeLow;
        StartCheap(options);
        AppendSceneLight(false, Microseconds(100));
        AppendSceneLight(true, Microseconds(200));
        AppendSceneLight(false, Microseconds(50));
        for (const auto& moment : moments) {
            AdvanceTo(moment.at);
            bool asserted = (ReadPort(ModemStatus) & ClearToSend) != 0;
            EXPECT_EQ(asserted, moment.light != activeLow)
                << (activeLow ? "low" : "high") << " at "
                << static_cast<int64_t>(moment.at / QuantaPerMicrosecond);
        }
        StopPlatform();
    }
}

TEST(SimUart, DeltaClearToSendIsSetByAChangeAndClearedByTheRead) {
    StartCheap();
    AppendSceneLight(false, Microseconds(10));
    AppendSceneLight(true, Microseconds(10));
    EXPECT_EQ(ReadPort(ModemStatus), 0);
    AdvanceTo(Microseconds(12));
    EXPECT_EQ(ReadPort(ModemStatus), ClearToSend | ClearToSendChanged);
    EXPECT_EQ(ReadPort(ModemStatus), ClearToSend);
    StopPlatform();
}

TEST(SimUart, ReceiverLevelComesFromTheEnvironment) {
    const struct {
        const char* value;  // nullptr: not set
        bool valid;
        bool activeLow;
    } cases[] = {{nullptr, true, false},
                 {"high", true, false},
                 {"low", true, true},
                 {"LOW", false, false},
                 {"1", false, false}};
    for (const auto& c : cases) {
        if (c.value == nullptr) {
            unsetenv("RODAZIRO_SIM_RX_LEVEL");
        } else {
            setenv("RODAZIRO_SIM_RX_LEVEL", c.value, 1);
        }
        PlatformOptions options;
        std::string error;
        bool valid = ReadPlatformOptions(options, error);
        std::string name = c.value == nullptr ? "unset" : c.value;
        EXPECT_EQ(valid, c.valid) << name;
        if (valid) {
            EXPECT_EQ(options.receiverActiveLow, c.activeLow) << name;
        } else {
            EXPECT_NE(error.find("RODAZIRO_SIM_RX_LEVEL"), std::string::npos) << error;
        }
    }
    unsetenv("RODAZIRO_SIM_RX_LEVEL");
}

}  // namespace

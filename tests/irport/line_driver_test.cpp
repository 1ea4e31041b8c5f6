// The line driver against the simulated 8250: the register writes of open and close, the RTS
// level of every transmitter mode, the receiver polarity and the carrier bytes.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "platform/io_ports.h"
#include "support/sim_session.h"

namespace {

constexpr int Thr = 0;  // DLL while the divisor latch is on
constexpr int Ier = 1;  // DLM while the divisor latch is on
constexpr int Fcr = 2;
constexpr int Lcr = 3;
constexpr int Mcr = 4;
constexpr int Com1 = 0;

using Writes = std::vector<std::pair<int, uint8_t>>;

// Gives the offset and value of each write from index first on, leaving out the times. A test
// notes the size of the list before a call and passes it here to see that call's writes alone; 0
// takes the whole list. Values placed with SetSimRegister are not among them.
Writes WritesSince(size_t first) {
    const std::vector<RegisterWrite>& all = SimRegisterWrites(Com1);
    Writes writes;
    for (size_t index = first; index < all.size(); ++index) {
        writes.emplace_back(all[index].offset, all[index].value);
    }
    return writes;
}

// The settings are reset before the two under test are set, and both are in place before the
// caller opens the port. The caller ends with StopPlatform.
void StartPort(uint8_t transmitterMode, uint8_t receiverMask = 0) {
    StartTestPlatform(TestOptions());
    ResetIrSettings();
    irSettings.transmitterMode = transmitterMode;
    irSettings.receiverMask = receiverMask;
}

TEST(OpenIrPort, PortNumberOutsideOneToFourChangesNothing) {
    for (int16_t port : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
        StartPort(0);
        // A value that no port has, so any change to the base address would show.
        irSettings.portBase = 0x1234;
        uint64_t accesses = PortAccessCount();
        EXPECT_FALSE(OpenIrPort(port)) << port;
        EXPECT_EQ(irSettings.portBase, 0x1234) << port;
        EXPECT_EQ(PortAccessCount(), accesses) << port;
        StopPlatform();
    }
}

// Opening a port the table lacks clears the base address, here from 0x3F8 to 0, and a close with
// base 0 must not touch any register.
TEST(OpenIrPort, PortMissingFromTheBiosTableGivesFalseAndCloseWritesNothing) {
    StartPort(0);
    irSettings.portBase = 0x3F8;
    EXPECT_FALSE(OpenIrPort(3));
    EXPECT_EQ(irSettings.portBase, 0);
    uint64_t accesses = PortAccessCount();
    CloseIrPort();
    EXPECT_EQ(PortAccessCount(), accesses);
    StopPlatform();
}

TEST(OpenIrPort, EachComPortUsesItsBiosAddress) {
    for (int16_t port : {int16_t{1}, int16_t{2}}) {
        StartPort(0);
        EXPECT_TRUE(OpenIrPort(port));
        EXPECT_EQ(irSettings.portBase, port == 1 ? 0x3F8 : 0x2F8);
        EXPECT_FALSE(SimRegisterWrites(port - 1).empty());
        // 2 - port is the index of the other port: 1 for port 1 and 0 for port 2.
        EXPECT_TRUE(SimRegisterWrites(2 - port).empty());
        StopPlatform();
    }
}

TEST(OpenIrPort, RtsLevelsKeepTheFoundBitsAndSetTheBreak) {
    // MCR found as 0x0B (OUT2, RTS, DTR): the idle image is 0x09.
    const struct {
        uint8_t transmitterMode;
        uint8_t offWrite;
    } cases[] = {{1, 0x0B}, {0, 0x09}};  // level 0, level 1
    for (const auto& c : cases) {
        StartPort(c.transmitterMode);
        SetSimRegister(Com1, Mcr, 0x0B);
        // 0x1B has the break bit, 0x40, clear. Opening must add only that bit, giving 0x5B, and
        // closing must bring 0x1B back.
        SetSimRegister(Com1, Lcr, 0x1B);
        ASSERT_TRUE(OpenIrPort(1));
        EXPECT_EQ(irSettings.portBase, 0x3F8);
        EXPECT_EQ(irSettings.modemControlIdle, 0x09);
        // RTS is bit 0x02. Mode 1 holds it on while the transmitter is off, so 0x09 becomes 0x0B;
        // mode 0 leaves it clear. On closing, DTR (0x01) goes as well and only OUT2 is left, which
        // is 0x08.
        EXPECT_EQ(WritesSince(0), (Writes{{Mcr, c.offWrite}, {Lcr, 0x5B}}))
            << "mode " << int{c.transmitterMode};
        size_t opened = SimRegisterWrites(Com1).size();
        CloseIrPort();
        EXPECT_EQ(WritesSince(opened), (Writes{{Mcr, 0x08}, {Lcr, 0x1B}}));
        StopPlatform();
    }
}

// Writing 0x80 to the LCR turns the divisor latch on, so the next two writes set divisor 1, which
// is 115,200 baud. The 0x02 then turns the latch off and selects 7 data bits, no parity and one
// stop bit. Only after that does offset 1 mean the interrupt register again, which is why it is
// written a second time.
TEST(OpenIrPort, LedLevelsProgramTheCarrierInSixWritesAfterTheMcr) {
    for (uint8_t mode : {uint8_t{2}, uint8_t{3}}) {
        StartPort(mode);
        SetSimRegister(Com1, Mcr, 0x0B);
        ASSERT_TRUE(OpenIrPort(1));
        // Mode 3 has RTS on while the transmitter is off, mode 2 has it clear.
        uint8_t offWrite = mode == 3 ? 0x0B : 0x09;
        EXPECT_EQ(WritesSince(0), (Writes{{Mcr, offWrite},
                                          {Lcr, 0x80},
                                          {Thr, 0x01},
                                          {Ier, 0x00},
                                          {Lcr, 0x02},
                                          {Ier, 0x00},
                                          {Fcr, 0x00}}))
            << "mode " << int{mode};
        size_t opened = SimRegisterWrites(Com1).size();
        CloseIrPort();
        // Only DTR, RTS and the break are undone.
        EXPECT_EQ(WritesSince(opened), (Writes{{Mcr, 0x08}, {Lcr, 0x02}}));
        StopPlatform();
    }
}

TEST(CloseIrPort, TwiceWritesTheSameTwice) {
    StartPort(0);
    SetSimRegister(Com1, Lcr, 0x03);
    ASSERT_TRUE(OpenIrPort(1));
    size_t opened = SimRegisterWrites(Com1).size();
    CloseIrPort();
    CloseIrPort();
    EXPECT_EQ(WritesSince(opened), (Writes{{Mcr, 0x00}, {Lcr, 0x03}, {Mcr, 0x00}, {Lcr, 0x03}}));
    // The base address outlives the close, so a second close still reaches the port.
    EXPECT_EQ(irSettings.portBase, 0x3F8);
    StopPlatform();
}

TEST(SetTransmitter, RtsFollowsTheLevelTableInEveryMode) {
    // RTS while on and while off, by transmitterMode (level entered XOR 1).
    const struct {
        uint8_t mode;
        bool rtsOn;
        bool rtsOff;
    } levels[] = {{1, false, true}, {0, true, false}, {3, false, true}, {2, true, false}};
    for (const auto& level : levels) {
        StartPort(level.mode);
        ASSERT_TRUE(OpenIrPort(1));
        // The values 2 and 3 show that only the lowest bit of the argument counts: 2 acts as off
        // and 3 as on.
        for (uint8_t on : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
            size_t before = SimRegisterWrites(Com1).size();
            SetTransmitter(on);
            bool rts = (on & 1) != 0 ? level.rtsOn : level.rtsOff;
            // DTR stays asserted in every level.
            EXPECT_EQ(WritesSince(before), (Writes{{Mcr, static_cast<uint8_t>(rts ? 0x03 : 0x01)}}))
                << "mode " << int{level.mode} << " on " << int{on};
        }
        StopPlatform();
    }
}

// The result is the light XOR the mask, so a mask of 1 serves a receiver whose line has the
// opposite sense.
TEST(ReceiverActive, CtsCorrectedByTheMask) {
    const struct {
        bool light;
        uint8_t mask;
        uint8_t active;
    } cases[] = {{true, 0, 1}, {false, 0, 0}, {true, 1, 0}, {false, 1, 1}};
    for (const auto& c : cases) {
        StartPort(0, c.mask);
        // The scene lasts a whole second, far longer than the test's few register accesses, so the
        // light cannot change before the reading.
        AppendSceneLight(c.light, Microseconds(1000000));
        ASSERT_TRUE(OpenIrPort(1));
        uint64_t accesses = PortAccessCount();
        EXPECT_EQ(ReceiverActive(), c.active) << "light " << c.light << " mask " << int{c.mask};
        EXPECT_EQ(PortAccessCount(), accesses + 1);  // one read of the MSR
        StopPlatform();
    }
}

TEST(ReceiverActive, WorksAfterTheClose) {
    StartPort(2, 0);
    AppendSceneLight(true, Microseconds(1000000));
    ASSERT_TRUE(OpenIrPort(1));
    CloseIrPort();
    EXPECT_EQ(ReceiverActive(), 1);
    StopPlatform();
}

TEST(SendCarrierByte, ARunOfBytesIsOneUnbrokenCarrierPulse) {
    PlatformOptions options = TestOptions();
    options.transmitterWiring = TransmitterWiring::Led;
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.transmitterMode = 2;
    ASSERT_TRUE(OpenIrPort(1));
    // Advances by what is left up to 1000 us, so the start does not depend on how long opening the
    // port took.
    AdvanceMachineTime(Microseconds(1000) - MachineTime());
    constexpr int Bytes = 10;
    for (int index = 0; index < Bytes; ++index) {
        SendCarrierByte();
    }
    StopPlatform();
    // The first LSR read costs 1 us, so the first frame starts at 1001 us; ten frames of
    // 78.125 us end at 1782.25 us.
    EXPECT_EQ(CapturedRecording(), "carrier 38400\nspace 1001\npulse 781\n");
    for (const RegisterWrite& write : SimRegisterWrites(Com1)) {
        // Opening writes the divisor's low byte to this same offset; the time limit leaves that
        // write out, so only the bytes sent are compared.
        if (write.offset == Thr && write.time > Microseconds(1000)) {
            EXPECT_EQ(write.value, CarrierByte);
        }
    }
}

}  // namespace

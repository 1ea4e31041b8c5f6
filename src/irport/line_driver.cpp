/*
 * Drives the serial port's registers so that its modem lines carry the infrared signal. OpenIrPort
 * stores the port's base address and idle modem control value in irSettings, and the functions for
 * receiving and sending work from them, so a successful open must come first. CloseIrPort needs
 * only the base and does nothing while that is 0.
 */
#include "irport/line_driver.h"

#include "common/ir_settings.h"
#include "platform/io_ports.h"

namespace {

constexpr uint16_t TransmitHolding = 0;  // THR, DLL while the divisor latch is on
constexpr uint16_t InterruptEnable = 1;  // IER, DLM while the divisor latch is on
constexpr uint16_t FifoControl = 2;
constexpr uint16_t LineControl = 3;
constexpr uint16_t ModemControl = 4;
constexpr uint16_t LineStatus = 5;
constexpr uint16_t ModemStatus = 6;

constexpr uint8_t ModemControlDtr = 0x01;
constexpr uint8_t ModemControlRtsClear = 0xFD;
constexpr uint8_t ModemControlLinesClear = 0xFC;
constexpr uint8_t LineControlBreak = 0x40;
constexpr uint8_t LineControlBreakClear = 0xBF;
constexpr uint8_t LineControlDivisorLatch = 0x80;
constexpr uint8_t LineControlSevenDataBits = 0x02;  // no parity, 1 stop bit, break off
constexpr uint8_t DivisorFor115200Baud = 0x01;
constexpr uint8_t LineStatusHoldingEmpty = 0x20;
constexpr uint8_t ModemStatusClearToSend = 0x10;
constexpr int ModemStatusClearToSendShift = 4;
constexpr uint8_t FirstLedMode = 2;
constexpr uint16_t BiosComTableOffset = 0;

// Bit 0 of transmitterMode inverts the level: with mode 0, on = 1 gives RTS 0x02, with mode 1 it
// gives 0. The idle value has RTS cleared, so the OR alone decides that line.
void WriteModemControl(uint8_t on) {
    uint8_t rts = static_cast<uint8_t>(((on ^ irSettings.transmitterMode) & 1) << 1);
    WritePort(irSettings.portBase + ModemControl,
              static_cast<uint8_t>(irSettings.modemControlIdle | rts));
}

}  // namespace

bool OpenIrPort(int16_t comPort) {
    if (comPort < 1 || comPort > 4) {
        return false;
    }
    // The table has one word per port, so comPort 3 reads offset 4. An entry of 0 means no port.
    irSettings.portBase = ReadBiosWord(static_cast<uint16_t>(BiosComTableOffset + 2 * (comPort - 1)));
    if (irSettings.portBase == 0) {
        return false;
    }
    uint16_t base = irSettings.portBase;
    irSettings.modemControlIdle =
        static_cast<uint8_t>((ReadPort(base + ModemControl) | ModemControlDtr) & ModemControlRtsClear);
    WriteModemControl(0);
    if (irSettings.transmitterMode < FirstLedMode) {
        // TxD rests at space, so an LED on it stays dark in the RTS levels.
        WritePort(base + LineControl,
                  static_cast<uint8_t>(ReadPort(base + LineControl) | LineControlBreak));
        return true;
    }
    WritePort(base + LineControl, LineControlDivisorLatch);
    WritePort(base + TransmitHolding, DivisorFor115200Baud);
    WritePort(base + InterruptEnable, 0x00);
    WritePort(base + LineControl, LineControlSevenDataBits);
    // While the divisor latch was on, this offset took the divisor's high byte. Only now does the
    // 0 reach the interrupt enable register.
    WritePort(base + InterruptEnable, 0x00);
    WritePort(base + FifoControl, 0x00);
    return true;
}

void CloseIrPort() {
    uint16_t base = irSettings.portBase;
    if (base == 0) {
        return;
    }
    WritePort(base + ModemControl,
              static_cast<uint8_t>(irSettings.modemControlIdle & ModemControlLinesClear));
    WritePort(base + LineControl,
              static_cast<uint8_t>(ReadPort(base + LineControl) & LineControlBreakClear));
}

uint8_t ReceiverActive() {
    // CTS, bit 4, becomes 0 or 1, and a receiverMask of 1 inverts it: status 0x10 then gives 0.
    uint8_t status = ReadPort(irSettings.portBase + ModemStatus);
    return static_cast<uint8_t>(((status & ModemStatusClearToSend) >> ModemStatusClearToSendShift) ^
                                irSettings.receiverMask);
}

void SetTransmitter(uint8_t on) { WriteModemControl(on); }

void SendCarrierByte() {
    uint16_t base = irSettings.portBase;
    // A byte written before the holding register is empty would overwrite the one waiting there.
    while ((ReadPort(base + LineStatus) & LineStatusHoldingEmpty) == 0) {
    }
    WritePort(base + TransmitHolding, CarrierByte);
}

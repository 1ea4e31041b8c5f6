/*
 * Routes each port access to the interval timer or to what the options choose for that COM port:
 * the simulated UART, a serial device or a LIRC device. Accesses never open a device; ReadBiosWord
 * does, when the program looks up the port's address. Until then the port reads as a floating bus
 * and drops writes. deviceState keeps the outcome of each opening until ResetPortRouting.
 * DisableInterrupts and EnableInterrupts tell the open devices where a timed section begins and
 * ends.
 */
#include "platform/io_ports.h"

#include <string>

#include "platform/lirc_device.h"
#include "platform/machine.h"
#include "platform/program.h"
#include "platform/serial_device.h"

namespace {

// COM1 to COM4 in order; the same index picks the options, the simulated UART and the device
// state.
constexpr uint16_t ComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint16_t ComRegisterCount = 8;
constexpr uint16_t TimerFirstPort = 0x40;
constexpr uint16_t TimerLastPort = 0x43;
constexpr uint8_t FloatingBus = 0xFF;

enum class DeviceState { Unknown, Open, Absent };
DeviceState deviceState[4];
// Set for serial devices only; LIRC devices are asked through LircDevicesOpen.
bool anyDeviceOpen = false;

int ComIndexOf(uint16_t address) {
    for (int index = 0; index < 4; ++index) {
        if (address >= ComBase[index] && address < ComBase[index] + ComRegisterCount) {
            return index;
        }
    }
    return -1;
}

// Opens the device at the first call and remembers the outcome. A failure is reported once and not
// tried again until ResetPortRouting. Call it only for the Device and Lirc kinds, since whatever
// is not Lirc is opened as a serial device.
bool DeviceUsable(int index) {
    if (deviceState[index] == DeviceState::Unknown) {
        std::string reason;
        const ComSetting& setting = machine.options.com[index];
        bool opened = setting.kind == ComKind::Lirc
                          ? OpenLircDevice(index, setting.devicePath, reason)
                          : OpenSerialDevice(index, setting.devicePath, reason);
        if (opened) {
            deviceState[index] = DeviceState::Open;
            anyDeviceOpen = anyDeviceOpen || setting.kind == ComKind::Device;
        } else {
            deviceState[index] = DeviceState::Absent;
            ReportProblem(reason.c_str());
        }
    }
    return deviceState[index] == DeviceState::Open;
}

// COM numbers count from 1 and ttyS numbers from 0, so index 0 pairs COM1 with /dev/ttyS0.
void AnnounceSimulatedPort(int index) {
    SimUart& uart = machine.uart[index];
    if (uart.announced) {
        return;
    }
    uart.announced = true;
    std::string text = "COM" + std::to_string(index + 1) +
                       " is the simulated IR port; RODAZIRO_COM" + std::to_string(index + 1) +
                       "=/dev/ttyS" + std::to_string(index) + " selects a real one";
    ReportProblem(text.c_str());
}

}  // namespace

void ResetPortRouting() {
    for (DeviceState& state : deviceState) {
        state = DeviceState::Unknown;
    }
    // Tested before the flag is cleared below, or the serial devices would stay unreleased.
    if (anyDeviceOpen) {
        ReleaseSerialDevices();
    }
    anyDeviceOpen = false;
    ReleaseLircDevices();
}

uint8_t ReadPort(uint16_t address) {
    // Charged before the address is examined, so an access that no device answers is charged too.
    VirtualTime time = ChargeAccess();
    if (address >= TimerFirstPort && address <= TimerLastPort) {
        return IntervalTimerRead(address - TimerFirstPort, time);
    }
    int index = ComIndexOf(address);
    if (index < 0) {
        return FloatingBus;
    }
    int offset = address - ComBase[index];
    switch (machine.options.com[index].kind) {
        case ComKind::Simulated:
            return SimUartRead(index, offset, time);
        case ComKind::Device:
            // Only looks at the state: a port whose address was never asked for is still Unknown
            // and floats.
            return deviceState[index] == DeviceState::Open ? SerialDeviceRead(index, offset)
                                                           : FloatingBus;
        case ComKind::Lirc:
            return deviceState[index] == DeviceState::Open ? LircDeviceRead(index, offset, time)
                                                           : FloatingBus;
        case ComKind::None:
            break;
    }
    return FloatingBus;
}

void WritePort(uint16_t address, uint8_t value) {
    VirtualTime time = ChargeAccess();
    if (address >= TimerFirstPort && address <= TimerLastPort) {
        IntervalTimerWrite(address - TimerFirstPort, value, time);
        return;
    }
    int index = ComIndexOf(address);
    if (index < 0) {
        return;
    }
    int offset = address - ComBase[index];
    switch (machine.options.com[index].kind) {
        case ComKind::Simulated:
            SimUartWrite(index, offset, value, time);
            break;
        case ComKind::Device:
            if (deviceState[index] == DeviceState::Open) {
                SerialDeviceWrite(index, offset, value);
            }
            break;
        case ComKind::Lirc:
            if (deviceState[index] == DeviceState::Open) {
                LircDeviceWrite(index, offset, value, time);
            }
            break;
        case ComKind::None:
            break;
    }
}

// The offset counts bytes: 0, 2, 4 and 6 are COM1 to COM4, so 2 yields 0x2F8. An odd offset, one
// from 8 up, or a port that is not usable yields 0.
uint16_t ReadBiosWord(uint16_t offset) {
    ChargeAccess();
    if (offset % 2 != 0 || offset / 2 >= 4) {
        return 0;
    }
    int index = offset / 2;
    switch (machine.options.com[index].kind) {
        case ComKind::Simulated:
            AnnounceSimulatedPort(index);
            return ComBase[index];
        case ComKind::Device:
        case ComKind::Lirc:
            return DeviceUsable(index) ? ComBase[index] : 0;
        case ComKind::None:
            break;
    }
    return 0;
}

// Calls do not nest: the counter grows with each one, but a single EnableInterrupts ends the
// section.
void DisableInterrupts() {
    ++machine.interruptDisables;
    machine.interruptsEnabled = false;
    if (anyDeviceOpen) {
        SerialDevicesEnterTimedSection();
    }
    if (LircDevicesOpen()) {
        LircDevicesEnterTimedSection();
    }
}

void EnableInterrupts() {
    ++machine.interruptEnables;
    machine.interruptsEnabled = true;
    if (anyDeviceOpen) {
        SerialDevicesLeaveTimedSection();
    }
    if (LircDevicesOpen()) {
        LircDevicesLeaveTimedSection();
    }
    // Comes after the devices have left the timed section, so that this output is not written
    // inside it.
    FlushRecording();
    WriteConsoleOut();
}

/*
 * Routes each port access to the interval timer or to whatever the options put behind the COM port
 * that owns the address. StartPortRouting sets the kinds. A serial or kernel IR device is opened
 * only when ReadBiosWord asks for its base address, so until then its ports read as a floating bus
 * and writes to them are dropped. DisableInterrupts and EnableInterrupts bracket the timed
 * sections of open devices, and ResetPortRouting forgets and releases them all.
 */
#include "platform/io_ports.h"

#include <string>

#include "platform/kernel_ir/lirc_device.h"
#include "platform/machine/interval_timer.h"
#include "platform/machine/port_routing.h"
#include "platform/machine/virtual_clock.h"
#include "platform/program.h"
#include "platform/serial_port/serial_device.h"
#include "platform/serial_port/timed_section.h"
#include "platform/sim_port/sim_uart.h"
#include "platform/terminal/terminal.h"

namespace port_routing_internal {
ComKind comKind[4];
}  // namespace port_routing_internal

using port_routing_internal::comKind;

namespace {

// Indexed by COM number minus one, so not in address order.
constexpr uint16_t ComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint16_t ComRegisterCount = 8;
constexpr uint16_t TimerFirstPort = 0x40;
constexpr uint16_t TimerLastPort = 0x43;
constexpr uint8_t FloatingBus = 0xFF;

// Unknown until the first DeviceUsable call. Either outcome then stays until ResetPortRouting, so
// a failed open is neither retried nor reported again.
enum class DeviceState { Unknown, Open, Absent };
DeviceState deviceState[4];
// Covers serial devices alone; LircDevicesOpen answers for the kernel IR ones.
bool anyDeviceOpen = false;
bool absenceReported[4];
std::string devicePath[4];

bool interruptsEnabled = true;
int interruptDisables = 0;
int interruptEnables = 0;

// Gives -1 for an address in no COM block. For example 0x2FD lies in 0x2F8 to 0x2FF, so it gives
// index 1, and the callers derive register offset 5.
int ComIndexOf(uint16_t address) {
    for (int index = 0; index < 4; ++index) {
        if (address >= ComBase[index] && address < ComBase[index] + ComRegisterCount) {
            return index;
        }
    }
    return -1;
}

// Opens the device on first use. Call it only for the Device and Lirc kinds, as anything but Lirc
// goes to the serial open.
bool DeviceUsable(int index) {
    if (deviceState[index] == DeviceState::Unknown) {
        std::string reason;
        bool opened = comKind[index] == ComKind::Lirc
                          ? OpenLircDevice(index, devicePath[index], reason)
                          : OpenSerialDevice(index, devicePath[index], reason);
        if (opened) {
            deviceState[index] = DeviceState::Open;
            anyDeviceOpen = anyDeviceOpen || comKind[index] == ComKind::Device;
        } else {
            deviceState[index] = DeviceState::Absent;
            ReportProblem(reason.c_str());
        }
    }
    return deviceState[index] == DeviceState::Open;
}

// "comN error" alone would leave the user guessing whether the port is broken or not configured.
void ReportNoDevice(int index) {
    if (absenceReported[index]) {
        return;
    }
    absenceReported[index] = true;
    std::string number = std::to_string(index + 1);
    // COM numbers start at 1 and ttyS numbers at 0, so COM2 suggests /dev/ttyS1.
    std::string text = "COM" + number + " has no device behind it; RODAZIRO_COM" + number +
                       " sets one: sim, or a serial device such as /dev/ttyS" +
                       std::to_string(index);
    ReportProblem(text.c_str());
}

}  // namespace

// Leaves deviceState and absenceReported as they are; ResetPortRouting clears those.
void StartPortRouting(const PlatformOptions& options) {
    for (int index = 0; index < 4; ++index) {
        comKind[index] = options.com[index].kind;
        devicePath[index] = options.com[index].devicePath;
    }
    interruptsEnabled = true;
    interruptDisables = 0;
    interruptEnables = 0;
    AllowRealTimeSections(options.realTimeSections);
}

void ResetPortRouting() {
    for (DeviceState& state : deviceState) {
        state = DeviceState::Unknown;
    }
    for (bool& reported : absenceReported) {
        reported = false;
    }
    // Tested before the flag is cleared below, or the serial devices would stay open.
    if (anyDeviceOpen) {
        ReleaseSerialDevices();
    }
    anyDeviceOpen = false;
    ReleaseLircDevices();
}

// The moment may be HostTimeUnread. The timer resolves it itself when it needs the time, while the
// kernel IR device gets it resolved through AccessTime.
uint8_t port_routing_internal::ReadRoutedPort(uint16_t address, ClockMoment moment) {
    if (address >= TimerFirstPort && address <= TimerLastPort) {
        return IntervalTimerRead(address - TimerFirstPort, moment);
    }
    int index = ComIndexOf(address);
    if (index < 0) {
        return FloatingBus;
    }
    int offset = address - ComBase[index];
    switch (comKind[index]) {
        case ComKind::Simulated:
            return SimUartRead(index, offset, moment);
        case ComKind::Device:
            return deviceState[index] == DeviceState::Open ? SerialDeviceRead(index, offset)
                                                           : FloatingBus;
        case ComKind::Lirc:
            return deviceState[index] == DeviceState::Open
                       ? LircDeviceRead(index, offset, AccessTime(moment))
                       : FloatingBus;
        case ComKind::None:
            break;
    }
    return FloatingBus;
}

void port_routing_internal::WriteRoutedPort(uint16_t address, uint8_t value, ClockMoment moment) {
    if (address >= TimerFirstPort && address <= TimerLastPort) {
        IntervalTimerWrite(address - TimerFirstPort, value, moment);
        return;
    }
    int index = ComIndexOf(address);
    if (index < 0) {
        return;
    }
    int offset = address - ComBase[index];
    switch (comKind[index]) {
        case ComKind::Simulated:
            SimUartWrite(index, offset, value, AccessTime(moment));
            break;
        case ComKind::Device:
            if (deviceState[index] == DeviceState::Open) {
                SerialDeviceWrite(index, offset, value);
            }
            break;
        case ComKind::Lirc:
            if (deviceState[index] == DeviceState::Open) {
                LircDeviceWrite(index, offset, value, AccessTime(moment));
            }
            break;
        case ComKind::None:
            break;
    }
}

// Word offsets 0, 2, 4 and 6 stand for COM1 to COM4, so offset 2 gives 0x2F8 if that port is
// usable. A result of 0 means no port. The access is charged even for an offset that holds none.
uint16_t ReadBiosWord(uint16_t offset) {
    ChargeAccess();
    if (offset % 2 != 0 || offset / 2 >= 4) {
        return 0;
    }
    int index = offset / 2;
    switch (comKind[index]) {
        case ComKind::Simulated:
            AnnounceSimUart(index);
            return ComBase[index];
        case ComKind::Device:
        case ComKind::Lirc:
            return DeviceUsable(index) ? ComBase[index] : 0;
        case ComKind::None:
            ReportNoDevice(index);
            break;
    }
    return 0;
}

// The flag does not nest: one EnableInterrupts undoes several disables, and the counters are
// running totals, not a depth.
void DisableInterrupts() {
    ++interruptDisables;
    interruptsEnabled = false;
    if (anyDeviceOpen) {
        SerialDevicesEnterTimedSection();
    }
    if (LircDevicesOpen()) {
        LircDevicesEnterTimedSection();
    }
}

void EnableInterrupts() {
    ++interruptEnables;
    interruptsEnabled = true;
    if (anyDeviceOpen) {
        SerialDevicesLeaveTimedSection();
    }
    if (LircDevicesOpen()) {
        LircDevicesLeaveTimedSection();
    }
    // Output is written after the timed sections are left, so that slow file or terminal writes do
    // not fall inside them.
    FlushRecording();
    WriteConsoleOut();
}

int InterruptDisableCount() {
    return interruptDisables;
}
int InterruptEnableCount() {
    return interruptEnables;
}
bool InterruptsEnabled() {
    return interruptsEnabled;
}

// The port routing: the one place that decides what stands behind a COM port. Each kind of port
// is a row of operations in the backend table; the routing, the BIOS words and the interrupt
// flag walk the table and name no backend.

#include "platform/top/port_routing.h"

#include <string>

#include "platform/ground/orderly_end.h"
#include "platform/ground/virtual_clock.h"
#include "platform/ground/wait.h"
#include "platform/interval_timer/interval_timer.h"
#include "platform/io_ports.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/program.h"
#include "platform/serial_port/serial_device.h"
#include "platform/serial_port/timed_section.h"
#include "platform/sim_port/sim_uart.h"
#include "platform/uart_registers.h"

namespace port_routing_internal {
ComKind comKind[4];
}  // namespace port_routing_internal

using port_routing_internal::comKind;

namespace {

constexpr uint16_t ComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint16_t ComRegisterCount = 8;
constexpr uint16_t TimerFirstPort = 0x40;
constexpr uint16_t TimerLastPort = 0x43;

// What a kind of port does. `open` runs at the first BIOS look-up of the port in a run, and
// says why not when it gives no port; a kind whose registers answer before that (the simulated
// port, which exists whatever the logic looked up) says so. The timed section's two steps and
// the release are for all its ports at once, and only for a kind with a port open.
struct PortBackend {
    bool (*open)(int comIndex, const std::string& path, std::string& reason);
    bool answersUnopened;
    uint8_t (*read)(int comIndex, int offset, ClockMoment moment);
    void (*write)(int comIndex, int offset, uint8_t value, ClockMoment moment);
    void (*enterTimedSection)();
    void (*leaveTimedSection)();
    void (*release)();
    // For a kind whose ports may have several emitters: the ones that send.
    EmitterChoice (*chooseEmitters)(int comIndex, uint32_t mask, int& emitterCount);
};

// "comN error" alone would leave the user guessing whether the port is broken or not configured.
bool OpenNothing(int comIndex, const std::string&, std::string& reason) {
    std::string number = std::to_string(comIndex + 1);
    reason = "COM" + number + " has no device behind it; RODAZIRO_COM" + number +
             " sets one: sim, or a serial device such as /dev/ttyS" + std::to_string(comIndex);
    return false;
}

uint8_t ReadNothing(int, int, ClockMoment) {
    return FloatingBus;
}

void WriteNothing(int, int, uint8_t, ClockMoment) {}

bool OpenSimulated(int comIndex, const std::string&, std::string&) {
    AnnounceSimUart(comIndex);
    return true;
}

void WriteSimulated(int comIndex, int offset, uint8_t value, ClockMoment moment) {
    SimUartWrite(comIndex, offset, value, AccessTime(moment));
}

uint8_t ReadSerial(int comIndex, int offset, ClockMoment) {
    return SerialDeviceRead(comIndex, offset);
}

void WriteSerial(int comIndex, int offset, uint8_t value, ClockMoment) {
    SerialDeviceWrite(comIndex, offset, value);
}

uint8_t ReadLirc(int comIndex, int offset, ClockMoment moment) {
    return LircDeviceRead(comIndex, offset, AccessTime(moment));
}

void WriteLirc(int comIndex, int offset, uint8_t value, ClockMoment moment) {
    LircDeviceWrite(comIndex, offset, value, AccessTime(moment));
}

// By ComKind.
constexpr PortBackend Backends[] = {
    {OpenNothing, false, ReadNothing, WriteNothing, nullptr, nullptr, nullptr, nullptr},
    {OpenSimulated, true, SimUartRead, WriteSimulated, nullptr, nullptr, nullptr, nullptr},
    {OpenSerialDevice, false, ReadSerial, WriteSerial, SerialDevicesEnterTimedSection,
     SerialDevicesLeaveTimedSection, ReleaseSerialDevices, nullptr},
    {OpenLircDevice, false, ReadLirc, WriteLirc, LircDevicesEnterTimedSection,
     LircDevicesLeaveTimedSection, ReleaseLircDevices, ChooseLircEmitters},
};
constexpr int BackendCount = sizeof Backends / sizeof Backends[0];
static_assert(BackendCount == static_cast<int>(ComKind::Lirc) + 1, "a row for every ComKind");

const PortBackend& BackendOf(ComKind kind) {
    return Backends[static_cast<int>(kind)];
}

enum class PortState { Unopened, Open, Absent };

struct Routing {
    PortState state[4] = {};
    std::string devicePath[4];
    bool kindOpen[BackendCount] = {};  // a port of that kind is open in this run
    bool interruptsEnabled = true;
    int interruptDisables = 0;
    int interruptEnables = 0;
};

Routing routing;

int ComIndexOf(uint16_t address) {
    for (int index = 0; index < 4; ++index) {
        if (address >= ComBase[index] && address < ComBase[index] + ComRegisterCount) {
            return index;
        }
    }
    return -1;
}

// Opens the port at its first look-up; an open that fails is reported once and gives no port.
bool PortUsable(int index) {
    if (routing.state[index] == PortState::Unopened) {
        std::string reason;
        ComKind kind = comKind[index];
        if (BackendOf(kind).open(index, routing.devicePath[index], reason)) {
            routing.state[index] = PortState::Open;
            routing.kindOpen[static_cast<int>(kind)] = true;
        } else {
            routing.state[index] = PortState::Absent;
            ReportProblem(reason.c_str());
        }
    }
    return routing.state[index] == PortState::Open;
}

// The registers of a port answer once it is open, or at once for a kind that needs no opening.
const PortBackend* AnsweringBackend(int index) {
    const PortBackend& backend = BackendOf(comKind[index]);
    if (backend.answersUnopened || routing.state[index] == PortState::Open) {
        return &backend;
    }
    return nullptr;
}

// At the orderly end: every kind that opened a port releases its devices.
void ReleasePorts() {
    for (int kind = 0; kind < BackendCount; ++kind) {
        if (routing.kindOpen[kind] && Backends[kind].release != nullptr) {
            Backends[kind].release();
        }
        routing.kindOpen[kind] = false;
    }
}

void EnterTimedSections() {
    for (int kind = 0; kind < BackendCount; ++kind) {
        if (routing.kindOpen[kind] && Backends[kind].enterTimedSection != nullptr) {
            Backends[kind].enterTimedSection();
        }
    }
}

// A kernel IR device sends the transmission's light here, and a real port leaves real-time
// priority.
void LeaveTimedSections() {
    for (int kind = 0; kind < BackendCount; ++kind) {
        if (routing.kindOpen[kind] && Backends[kind].leaveTimedSection != nullptr) {
            Backends[kind].leaveTimedSection();
        }
    }
}

}  // namespace

void StartPortRouting(const PlatformOptions& options) {
    routing = Routing{};
    for (int index = 0; index < 4; ++index) {
        comKind[index] = options.com[index].kind;
        routing.devicePath[index] = options.com[index].devicePath;
    }
    AllowRealTimeSections(options.realTimeSections);
    AtOrderlyEnd(ReleasePorts);
}

EmitterChoice ChooseIrEmitters(int comPort, uint32_t mask, int& emitterCount) {
    emitterCount = 0;
    if (comPort < 1 || comPort > 4) {
        return EmitterChoice::NotChoosable;
    }
    const PortBackend& backend = BackendOf(comKind[comPort - 1]);
    return backend.chooseEmitters == nullptr
               ? EmitterChoice::NotChoosable
               : backend.chooseEmitters(comPort - 1, mask, emitterCount);
}

uint8_t port_routing_internal::ReadRoutedPort(uint16_t address, ClockMoment moment) {
    if (address >= TimerFirstPort && address <= TimerLastPort) {
        return IntervalTimerRead(address - TimerFirstPort, moment);
    }
    int index = ComIndexOf(address);
    const PortBackend* backend = index < 0 ? nullptr : AnsweringBackend(index);
    if (backend == nullptr) {
        return FloatingBus;
    }
    return backend->read(index, address - ComBase[index], moment);
}

void port_routing_internal::WriteRoutedPort(uint16_t address, uint8_t value, ClockMoment moment) {
    if (address >= TimerFirstPort && address <= TimerLastPort) {
        IntervalTimerWrite(address - TimerFirstPort, value, moment);
        return;
    }
    int index = ComIndexOf(address);
    const PortBackend* backend = index < 0 ? nullptr : AnsweringBackend(index);
    if (backend != nullptr) {
        backend->write(index, address - ComBase[index], value, moment);
    }
}

uint16_t ReadBiosWord(uint16_t offset) {
    ChargeAccess();
    if (offset % 2 != 0 || offset / 2 >= 4) {
        return 0;
    }
    int index = offset / 2;
    return PortUsable(index) ? ComBase[index] : 0;
}

void DisableInterrupts() {
    ++routing.interruptDisables;
    routing.interruptsEnabled = false;
    EnterTimedSections();
}

// The end of a timed section: the ports leave it, then what the program held back meanwhile
// (the console, the recording) is written out.
void EnableInterrupts() {
    ++routing.interruptEnables;
    routing.interruptsEnabled = true;
    LeaveTimedSections();
    WriteOutHeldOutput();
}

int InterruptDisableCount() {
    return routing.interruptDisables;
}
int InterruptEnableCount() {
    return routing.interruptEnables;
}
bool InterruptsEnabled() {
    return routing.interruptsEnabled;
}

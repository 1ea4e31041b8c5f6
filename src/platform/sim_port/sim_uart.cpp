// The simulated IR port: an 8250 UART whose CTS input follows the light of the receiver's scene
// and whose RTS or TxD output lights a transmitter that the recording watches.

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/ground/files_giving_way.h"
#include "platform/ground/orderly_end.h"
#include "platform/ground/virtual_clock.h"
#include "platform/ground/wait.h"
#include "platform/light_items.h"
#include "platform/program.h"
#include "platform/sim_port/scene.h"
#include "platform/sim_port/sim_uart.h"
#include "platform/uart_registers.h"

namespace sim_uart_internal {
ModemStatusInputs modemStatus;
}  // namespace sim_uart_internal

namespace {

struct Recorder : LightItems {
    bool active = false;
    int fd = -1;  // the recording file; -1 when there is none or it failed
    std::string path;
    std::string unwritten;      // whole lines not yet in the file
    int64_t writtenLength = 0;  // the bytes of whole lines in the file
    bool failed = false;        // a write failed: reported once
    bool carrierChecked = false;
    bool carrierReported = false;
};

struct SimUart {
    UartRegisterFile registers = BiosUartRegisters;
    bool holdingFull = false;
    uint8_t holdingByte = 0;
    VirtualTime shiftEnd = 0;      // end of the frame in the shift register
    VirtualTime frameRunEnd = -1;  // led wiring: end of its last frame; -1 while none
    VirtualTime frameRunGap = 0;   // one bit time of the last frame
    bool lit = false;
    bool announced = false;
    std::vector<RegisterWrite> writes;
};

SimPortSettings settings;
SimUart uarts[4];

// Defined further down; the frame logic below uses them first.
void RecordLight(VirtualTime time, bool light);
void SimUartSettle(int comIndex, VirtualTime time);
Recorder recorder;
std::string capturedRecording;

constexpr uint8_t CarrierByte = 0x12;
constexpr uint8_t CarrierLineControl = 0x02;  // 7 data bits, no parity, 1 stop bit

// Lines are gathered and written out while the program waits for a key, or in blocks of this
// size, not one by one inside a timed activity.
constexpr size_t RecordingBufferLimit = 65536;

// A recording that cannot be written (a full disk, /dev/full) is said once, with the reason, and
// keeps its whole lines only; the run then ends with a failure status.
void ReportRecordingFailure(const char* reason) {
    std::string text = "cannot write the recording '" + recorder.path + "': " + reason;
    ReportProblem(text.c_str());
    recorder.failed = true;
    NoteFailedOutput();
}

// The recording ends with its whole lines, and nothing more goes to it.
void CutRecording() {
    // Not possible on a device such as /dev/full or on a FIFO, and nothing to cut there.
    if (ftruncate(recorder.fd, static_cast<off_t>(recorder.writtenLength)) != 0) {
        errno = 0;
    }
    close(recorder.fd);
    recorder.fd = -1;
    recorder.unwritten.clear();
}

void FailRecording(const char* reason) {
    ReportRecordingFailure(reason);
    CutRecording();
}

void WriteOutRecording() {
    if (recorder.fd < 0 || recorder.unwritten.empty()) {
        return;
    }
    const std::string& lines = recorder.unwritten;
    size_t done = 0;
    if (!WriteGivingWayToSignals(recorder.fd, lines.data(), lines.size(), done)) {
        // Of a line cut in the middle nothing stays.
        size_t lineEnd = done == 0 ? std::string::npos : lines.rfind('\n', done - 1);
        recorder.writtenLength += lineEnd == std::string::npos ? 0 : lineEnd + 1;
        if (errno == EINTR) {
            // The end for a signal, with a reader that takes no more: what went in is kept.
            CutRecording();
            return;
        }
        FailRecording(std::strerror(errno));
        return;
    }
    recorder.writtenLength += static_cast<int64_t>(lines.size());
    recorder.unwritten.clear();
}

void WriteRecordingLine(const std::string& line) {
    if (settings.captureRecording) {
        capturedRecording += line;
    }
    if (recorder.fd >= 0) {
        recorder.unwritten += line;
        if (recorder.unwritten.size() >= RecordingBufferLimit) {
            WriteOutRecording();
        }
    }
}

void CheckCarrier(int comIndex, const SimUart& uart, uint8_t byte) {
    uint32_t divisor = UartDivisor(uart.registers);
    bool carrier = byte == CarrierByte && divisor == 1 &&
                   (uart.registers.lineControl & 0x3F) == CarrierLineControl;
    if (!recorder.carrierChecked) {
        recorder.carrierChecked = true;
        if (carrier && recorder.active) {
            WriteRecordingLine("carrier 38400\n");
        }
    }
    if (!carrier && !recorder.carrierReported) {
        recorder.carrierReported = true;
        int dataBits = 5 + (uart.registers.lineControl & 3);
        const char* parity = (uart.registers.lineControl & 0x08) == 0 ? "N" : "P";
        int stopBits = (uart.registers.lineControl & 4) == 0 ? 1 : 2;
        char text[160];
        std::snprintf(text, sizeof text,
                      "COM%d sent 0x%02X at %u baud, %d%s%d: not the 38,400 Hz carrier "
                      "(0x12 at 115200 baud, 7N1)",
                      comIndex + 1, byte, static_cast<unsigned>(UartBaseBaud / divisor), dataBits,
                      parity, stopBits);
        ReportProblem(text);
    }
}

void CloseFrameRun(SimUart& uart) {
    if (uart.frameRunEnd >= 0) {
        RecordLight(uart.frameRunEnd, false);
        uart.frameRunEnd = -1;
    }
}

void StartFrame(int comIndex, VirtualTime time, uint8_t byte) {
    SimUart& uart = uarts[comIndex];
    uint32_t divisor = UartDivisor(uart.registers);
    uart.shiftEnd = time + UartFrameDuration(divisor, uart.registers.lineControl);
    if (settings.transmitterWiring != TransmitterWiring::Led ||
        (uart.registers.lineControl & LineControlBreak) != 0) {
        return;
    }
    CheckCarrier(comIndex, uart, byte);
    // A pulse is a run of frames with no idle gap longer than one bit time.
    if (uart.frameRunEnd >= 0 && time - uart.frameRunEnd > uart.frameRunGap) {
        CloseFrameRun(uart);
    }
    if (uart.frameRunEnd < 0) {
        RecordLight(time, true);
    }
    uart.frameRunEnd = uart.shiftEnd;
    uart.frameRunGap = UartBitDuration(divisor);
}

void UpdateWiredLight(SimUart& uart, VirtualTime time) {
    bool lit = false;
    switch (settings.transmitterWiring) {
        case TransmitterWiring::High:
            lit = (uart.registers.modemControl & ModemControlRts) != 0;
            break;
        case TransmitterWiring::Low:
            // The LED draws its supply from DTR, so it is dark while the port is closed.
            lit = (uart.registers.modemControl & ModemControlDtr) != 0 &&
                  (uart.registers.modemControl & ModemControlRts) == 0;
            break;
        case TransmitterWiring::Led:
            return;
    }
    if (lit != uart.lit) {
        uart.lit = lit;
        RecordLight(time, lit);
    }
}

void SettleAll(VirtualTime time) {
    for (int index = 0; index < 4; ++index) {
        if (!settings.simulated[index]) {
            continue;
        }
        SimUartSettle(index, time);
        SimUart& uart = uarts[index];
        if (uart.frameRunEnd >= 0 && time - uart.frameRunEnd > uart.frameRunGap) {
            CloseFrameRun(uart);
        }
    }
}

void WritePendingItem() {
    if (recorder.pendingKind == 0) {
        return;
    }
    WriteRecordingLine((recorder.pendingKind == 'p' ? "pulse " : "space ") +
                       std::to_string(recorder.pendingMicroseconds) + "\n");
    recorder.pendingKind = 0;
}

void SimUartSettle(int comIndex, VirtualTime time) {
    SimUart& uart = uarts[comIndex];
    if (uart.holdingFull && uart.shiftEnd <= time) {
        uart.holdingFull = false;
        StartFrame(comIndex, uart.shiftEnd, uart.holdingByte);
    }
}

void RecordLight(VirtualTime time, bool light) {
    if (recorder.active) {
        AddLightEdge(recorder, time, light, [](char, int64_t) { WritePendingItem(); });
    }
}

// Writes out what the recording holds so far, its last item too.
void FlushRecording() {
    if (!recorder.active) {
        return;
    }
    SettleAll(CurrentTime());
    // A pending item is complete; should its neighbour grow, items of one kind add up anyway.
    WritePendingItem();
    WriteOutRecording();
}

// Completes the recording: the frames the UARTs still hold, the last pulse, the file closed.
void FinishRecording() {
    if (!recorder.active) {
        return;
    }
    VirtualTime now = CurrentTime();
    // Bytes the UART still holds go out after the end; their frames belong to the recording.
    for (int index = 0; index < 4; ++index) {
        if (settings.simulated[index]) {
            SimUartSettle(index, std::numeric_limits<VirtualTime>::max());
        }
        CloseFrameRun(uarts[index]);
    }
    if (recorder.light) {
        RecordLight(now, false);
    }
    if (recorder.pendingKind == 'p') {
        WritePendingItem();
    }
    WriteOutRecording();
    if (recorder.fd >= 0 && close(recorder.fd) != 0) {
        ReportRecordingFailure(std::strerror(errno));
    }
    recorder.fd = -1;
    recorder.active = false;
}

}  // namespace

uint8_t SimUartRead(int comIndex, int offset, ClockMoment moment) {
    SimUart& uart = uarts[comIndex];
    uint8_t value = 0;
    if (ReadUartRegister(uart.registers, offset, value)) {
        return value;
    }
    switch (offset) {
        case RegisterLineStatus: {
            VirtualTime time = AccessTime(moment);
            SimUartSettle(comIndex, time);
            uint8_t status = 0;
            if (!uart.holdingFull) {
                status |= LineStatusHoldingEmpty;
                if (uart.shiftEnd <= time) {
                    status |= LineStatusTransmitterEmpty;
                }
            }
            return status;
        }
        default:  // the modem status register, the one left
            return ReadSimUartModemStatus(comIndex, moment);
    }
}

void SimUartWrite(int comIndex, int offset, uint8_t value, VirtualTime time) {
    SimUart& uart = uarts[comIndex];
    if (settings.logRegisterWrites) {
        uart.writes.push_back({offset, value, time});
    }
    if (WriteUartRegister(uart.registers, offset, value)) {
        return;
    }
    switch (offset) {
        case RegisterData:
            SimUartSettle(comIndex, time);
            if (!uart.holdingFull && uart.shiftEnd <= time) {
                StartFrame(comIndex, time, value);
            } else {
                uart.holdingFull = true;  // a byte written into a full register replaces it
                uart.holdingByte = value;
            }
            break;
        case RegisterLineControl:
            uart.registers.lineControl = value;
            break;
        case RegisterModemControl:
            uart.registers.modemControl = value & ModemControlBits;
            UpdateWiredLight(uart, time);
            break;
    }
}

void ResetSimUarts(const SimPortSettings& runSettings) {
    settings = runSettings;
    sim_uart_internal::modemStatus = sim_uart_internal::ModemStatusInputs{};
    sim_uart_internal::modemStatus.receiverActiveLow = settings.receiverActiveLow;
    for (SimUart& uart : uarts) {
        uart = SimUart{};
    }
    recorder = Recorder{};
    capturedRecording.clear();
}

const std::vector<RegisterWrite>& SimRegisterWrites(int comIndex) {
    return uarts[comIndex].writes;
}

void AnnounceSimUart(int index) {
    SimUart& uart = uarts[index];
    if (uart.announced) {
        return;
    }
    uart.announced = true;
    std::string text = "COM" + std::to_string(index + 1) +
                       " is the simulated IR port; RODAZIRO_COM" + std::to_string(index + 1) +
                       "=/dev/ttyS" + std::to_string(index) + " selects a real one";
    ReportProblem(text.c_str());
}

const std::string& CapturedRecording() {
    return capturedRecording;
}

void SetSimRegister(int comIndex, int offset, uint8_t value) {
    SimUart& uart = uarts[comIndex];
    switch (offset) {
        case RegisterLineControl:
            uart.registers.lineControl = value;
            break;
        case RegisterModemControl:
            uart.registers.modemControl = value & ModemControlBits;
            break;
        default:
            break;  // the other registers start as a BIOS leaves them
    }
}

bool StartRecording() {
    recorder = Recorder{};
    if (!settings.recordingFile.empty()) {
        recorder.path = settings.recordingFile;
        // A FIFO waits here for its reader.
        recorder.fd = OpenGivingWayToSignals(recorder.path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (recorder.fd < 0) {
            return false;
        }
        MakeNonBlocking(recorder.fd);
    }
    recorder.active = recorder.fd >= 0 || settings.captureRecording;
    if (recorder.active) {
        AddHeldOutput(FlushRecording);
        AtOrderlyEnd(FinishRecording);
    }
    return true;
}

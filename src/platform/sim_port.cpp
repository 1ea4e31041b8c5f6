// The simulated IR port: an 8250 UART whose CTS input follows the light of the receiver's scene
// and whose RTS or TxD output lights a transmitter that the recording watches.

#include <cstdio>
#include <limits>
#include <string>

#include "platform/machine.h"
#include "platform/program.h"
#include "platform/uart_registers.h"

namespace {

// Emulates the UART's registers in virtual time and turns what the port transmits into pulse and
// space lines. Nothing runs by itself: a register access carries a time, and the transmitter is
// first brought up to that time by SimUartSettle. Light reaches the recorder by two paths,
// StartFrame for an LED on the data line and UpdateWiredLight for one on the control lines, and
// both end in RecordLight. The ports share one recorder in machine, so StartRecording must come
// before the first light, and FinishRecording closes what is still open.
constexpr uint8_t ModemStatusClearToSendChanged = 0x01;

// Sent lowest bit first with a start and a stop bit, 0x12 puts 001001001 on the line: a pattern of
// three bits, three times. At 115200 baud that repeats 38,400 times a second, and frames sent back
// to back continue it without a seam.
constexpr uint8_t CarrierByte = 0x12;
constexpr uint8_t CarrierLineControl = 0x02;  // 7 data bits, no parity, 1 stop bit

// A divisor of 0 counts as 65536, which also keeps the baud calculation in CheckCarrier from
// dividing by zero.
uint32_t Divisor(const SimUart& uart) {
    uint32_t divisor = static_cast<uint32_t>(uart.divisorHigh) << 8 | uart.divisorLow;
    return divisor == 0 ? 65536 : divisor;
}

// Frame length in half bits: start bit, data bits, parity, and 1, 1.5 or 2 stop bits.
int FrameHalfBits(uint8_t lineControl) {
    int dataBits = 5 + (lineControl & 3);
    int parityBits = (lineControl >> 3) & 1;
    int stopHalfBits = (lineControl & 4) == 0 ? 2 : (dataBits == 5 ? 3 : 4);
    // For 7 data bits, no parity and 1 stop bit this is 2 * (1 + 7 + 0) + 2 = 18 half bits, nine
    // bit times.
    return 2 * (1 + dataBits + parityBits) + stopHalfBits;
}

// A half bit lasts divisor / (2 * UartBaseBaud) seconds. Adding UartBaseBaud, half the
// denominator, rounds to the nearest quantum, and the 128-bit product leaves room for large
// divisors.
VirtualTime HalfBitsDuration(uint32_t divisor, int halfBits) {
    __int128 quanta = static_cast<__int128>(divisor) * halfBits * QuantaPerSecond;
    return static_cast<VirtualTime>((quanta + UartBaseBaud) / (2 * UartBaseBaud));
}

void WriteRecordingLine(const std::string& line) {
    Recorder& recorder = machine.recorder;
    if (machine.options.captureRecording) {
        machine.recording += line;
    }
    if (recorder.file != nullptr) {
        std::fputs(line.c_str(), recorder.file);
    }
}

// Runs for each frame an LED on the data line sends. The mask 0x3F leaves the break and divisor
// latch bits out of the comparison.
void CheckCarrier(int comIndex, const SimUart& uart, uint8_t byte) {
    uint32_t divisor = Divisor(uart);
    bool carrier =
        byte == CarrierByte && divisor == 1 && (uart.lineControl & 0x3F) == CarrierLineControl;
    Recorder& recorder = machine.recorder;
    // Only the first byte after StartRecording decides on the carrier line. StartFrame calls this
    // before it records light, so the line comes ahead of that byte's pulse.
    if (!recorder.carrierChecked) {
        recorder.carrierChecked = true;
        if (carrier && recorder.active) {
            WriteRecordingLine("carrier 38400\n");
        }
    }
    // Reported once per recording, since a wrong setting would otherwise repeat the message for
    // every byte.
    if (!carrier && !recorder.carrierReported) {
        recorder.carrierReported = true;
        int dataBits = 5 + (uart.lineControl & 3);
        const char* parity = (uart.lineControl & 0x08) == 0 ? "N" : "P";
        int stopBits = (uart.lineControl & 4) == 0 ? 1 : 2;
        char text[160];
        std::snprintf(text, sizeof text,
                      "COM%d sent 0x%02X at %u baud, %d%s%d: not the 38,400 Hz carrier "
                      "(0x12 at 115200 baud, 7N1)",
                      comIndex + 1, byte, static_cast<unsigned>(UartBaseBaud / divisor), dataBits,
                      parity, stopBits);
        ReportProblem(text);
    }
}

// The end of a run is recorded late, once it is known that no frame continues it, but with the
// time the last frame ended. A frameRunEnd of -1 means no run is open.
void CloseFrameRun(SimUart& uart) {
    if (uart.frameRunEnd >= 0) {
        RecordLight(uart.frameRunEnd, false);
        uart.frameRunEnd = -1;
    }
}

void StartFrame(int comIndex, VirtualTime time, uint8_t byte) {
    SimUart& uart = machine.uart[comIndex];
    uint32_t divisor = Divisor(uart);
    // Set before the early return, because the line status and the start of a held byte depend on
    // shiftEnd whatever the wiring, and during a break too.
    uart.shiftEnd = time + HalfBitsDuration(divisor, FrameHalfBits(uart.lineControl));
    if (machine.options.transmitterWiring != TransmitterWiring::Led ||
        (uart.lineControl & LineControlBreak) != 0) {
        return;
    }
    CheckCarrier(comIndex, uart, byte);
    // A pulse is a run of frames with no idle gap longer than one bit time.
    if (uart.frameRunEnd >= 0 && time - uart.frameRunEnd > uart.frameRunGap) {
        CloseFrameRun(uart);
    }
    // Only the first frame of a run switches the light on; later ones just move its end.
    if (uart.frameRunEnd < 0) {
        RecordLight(time, true);
    }
    uart.frameRunEnd = uart.shiftEnd;
    uart.frameRunGap = HalfBitsDuration(divisor, 2);
}

void UpdateWiredLight(SimUart& uart, VirtualTime time) {
    bool lit = false;
    switch (machine.options.transmitterWiring) {
        case TransmitterWiring::High:
            lit = (uart.modemControl & ModemControlRts) != 0;
            break;
        case TransmitterWiring::Low:
            // The LED draws its supply from DTR, so it is dark while the port is closed.
            lit = (uart.modemControl & ModemControlDtr) != 0 &&
                  (uart.modemControl & ModemControlRts) == 0;
            break;
        case TransmitterWiring::Led:
            return;
    }
    // An edge is recorded only on a change, so rewriting the modem control register with the same
    // bits leaves the recording as it is.
    if (lit != uart.lit) {
        uart.lit = lit;
        RecordLight(time, lit);
    }
}

void SettleAll(VirtualTime time) {
    for (int index = 0; index < 4; ++index) {
        if (machine.options.com[index].kind != ComKind::Simulated) {
            continue;
        }
        // Settling comes first: a held byte starts exactly where the last frame ended and may
        // prolong the run, which closing first would split in two.
        SimUartSettle(index, time);
        SimUart& uart = machine.uart[index];
        if (uart.frameRunEnd >= 0 && time - uart.frameRunEnd > uart.frameRunGap) {
            CloseFrameRun(uart);
        }
    }
}

void WritePendingItem() {
    Recorder& recorder = machine.recorder;
    if (recorder.pendingKind == 0) {
        return;
    }
    WriteRecordingLine((recorder.pendingKind == 'p' ? "pulse " : "space ") +
                       std::to_string(recorder.pendingMicroseconds) + "\n");
    // Cleared so that a flush followed by further light does not write the same item twice.
    recorder.pendingKind = 0;
}

}  // namespace

// Moves the held byte into the shifter once the frame before it is over. There is one holding
// byte, so one step is enough. Call it before judging holdingFull or shiftEnd.
void SimUartSettle(int comIndex, VirtualTime time) {
    SimUart& uart = machine.uart[comIndex];
    if (uart.holdingFull && uart.shiftEnd <= time) {
        uart.holdingFull = false;
        // The frame starts at shiftEnd and not at the time of the call, so bytes queued in time
        // stay back to back however late the UART is looked at.
        StartFrame(comIndex, uart.shiftEnd, uart.holdingByte);
    }
}

uint8_t SimUartRead(int comIndex, int offset, VirtualTime time) {
    SimUart& uart = machine.uart[comIndex];
    bool divisorLatch = (uart.lineControl & LineControlDivisorLatch) != 0;
    switch (offset) {
        case RegisterData:
            return divisorLatch ? uart.divisorLow : 0;
        case RegisterInterruptEnable:
            return divisorLatch ? uart.divisorHigh : uart.interruptEnable;
        case RegisterInterruptIdentity:
            return NoInterruptPending;
        case RegisterLineControl:
            return uart.lineControl;
        case RegisterModemControl:
            return uart.modemControl;
        case RegisterLineStatus: {
            time = AccessTime(time);
            SimUartSettle(comIndex, time);
            uint8_t status = 0;
            if (!uart.holdingFull) {
                status |= LineStatusHoldingEmpty;
                // The transmitter is empty only when no byte is held and the last frame has left
                // the shifter; holding empty alone means one more byte can be queued.
                if (uart.shiftEnd <= time) {
                    status |= LineStatusTransmitterEmpty;
                }
            }
            return status;
        }
        case RegisterModemStatus: {
            // With an active-low receiver, light turns CTS off and darkness turns it on.
            bool clearToSend = SceneLightAt(AccessTime(time)) != machine.options.receiverActiveLow;
            uint8_t status = clearToSend ? ModemStatusClearToSend : 0;
            // The change bit compares with the level at the previous read, so reading clears it,
            // and a flicker that is over between two reads goes unseen.
            if (clearToSend != uart.lastClearToSend) {
                status |= ModemStatusClearToSendChanged;
                uart.lastClearToSend = clearToSend;
            }
            return status;
        }
        case RegisterScratch:
            return uart.scratch;
        default:
            return 0xFF;
    }
}

void SimUartWrite(int comIndex, int offset, uint8_t value, VirtualTime time) {
    time = AccessTime(time);
    SimUart& uart = machine.uart[comIndex];
    if (machine.options.logRegisterWrites) {
        uart.writes.push_back({offset, value, time});
    }
    bool divisorLatch = (uart.lineControl & LineControlDivisorLatch) != 0;
    switch (offset) {
        case RegisterData:
            if (divisorLatch) {
                uart.divisorLow = value;
                break;
            }
            SimUartSettle(comIndex, time);
            // An idle UART sends the byte at once, otherwise it waits. Of three bytes written
            // quickly to an idle port, the first is shifted out, the second held, and the third
            // takes the second's place.
            if (!uart.holdingFull && uart.shiftEnd <= time) {
                StartFrame(comIndex, time, value);
            } else {
                uart.holdingFull = true;  // a byte written into a full register replaces it
                uart.holdingByte = value;
            }
            break;
        case RegisterInterruptEnable:
            if (divisorLatch) {
                uart.divisorHigh = value;
            } else {
                uart.interruptEnable = value & 0x0F;
            }
            break;
        case RegisterInterruptIdentity:
            // This offset reads as interrupt identity but writes as FIFO control, so the value is
            // kept apart and never read back here.
            uart.fifoControl = value;
            break;
        case RegisterLineControl:
            uart.lineControl = value;
            break;
        case RegisterModemControl:
            uart.modemControl = value & 0x1F;
            UpdateWiredLight(uart, time);
            break;
        case RegisterScratch:
            uart.scratch = value;
            break;
        default:
            break;
    }
}

// Sets a starting value without logging a write or recording an edge; SimUartWrite is the way for
// a program's own accesses.
void SetSimRegister(int comIndex, int offset, uint8_t value) {
    SimUart& uart = machine.uart[comIndex];
    switch (offset) {
        case RegisterLineControl:
            uart.lineControl = value;
            break;
        case RegisterModemControl:
            uart.modemControl = value & 0x1F;
            break;
        default:
            break;  // the other registers start as a BIOS leaves them
    }
}

void StartRecording() {
    Recorder& recorder = machine.recorder;
    recorder = Recorder{};
    if (!machine.options.recordingFile.empty()) {
        recorder.path = machine.options.recordingFile;
        recorder.file = std::fopen(recorder.path.c_str(), "w");
        // A file that cannot be opened leaves the recorder inactive, even when captureRecording is
        // set; path is set and file is null then.
        if (recorder.file == nullptr) {
            return;
        }
    }
    recorder.active = recorder.file != nullptr || machine.options.captureRecording;
}

void RecordLight(VirtualTime time, bool light) {
    if (machine.recorder.active) {
        AddLightEdge(machine.recorder, time, light, [](char, int64_t) { WritePendingItem(); });
    }
}

// Brings the output up to the current time while recording goes on. Ports are settled first so
// that pulses already over are included.
void FlushRecording() {
    if (!machine.recorder.active) {
        return;
    }
    SettleAll(CurrentTime());
    // A pending item is complete; should its neighbour grow, items of one kind add up anyway.
    WritePendingItem();
    if (machine.recorder.file != nullptr) {
        std::fflush(machine.recorder.file);
    }
}

void FinishRecording() {
    Recorder& recorder = machine.recorder;
    if (!recorder.active) {
        return;
    }
    // Taken before the ports are settled, as the end of light that the control lines still hold
    // on.
    VirtualTime now = CurrentTime();
    // Bytes the UART still holds go out after the end; their frames belong to the recording.
    for (int index = 0; index < 4; ++index) {
        if (machine.options.com[index].kind == ComKind::Simulated) {
            // The latest possible time makes any held byte start, whenever its turn comes.
            SimUartSettle(index, std::numeric_limits<VirtualTime>::max());
        }
        CloseFrameRun(machine.uart[index]);
    }
    // Checked after the frame runs are closed, so what is still lit here comes from RTS.
    if (recorder.light) {
        RecordLight(now, false);
    }
    // Only a pulse is written; a space still pending at the end is dropped.
    if (recorder.pendingKind == 'p') {
        WritePendingItem();
    }
    if (recorder.file != nullptr) {
        std::fclose(recorder.file);
        recorder.file = nullptr;
    }
    // From here RecordLight ignores edges, and a second call returns at once.
    recorder.active = false;
}

#pragma once

// The simulated IR port: an 8250 UART per simulated COM port, and the recording of the light
// its transmitter emits. Port routing reads and writes the registers; the run starts, flushes
// and finishes the recording.

#include <cstdint>

#include "platform/machine/virtual_clock.h"
#include "platform/platform.h"
#include "platform/sim_port/scene.h"

// Every UART as a BIOS leaves it and no recording, for the run these options describe.
void ResetSimUarts(const PlatformOptions& options);

// Says once a run, on standard error, that a COM port the logic looks for is the simulated one.
void AnnounceSimUart(int comIndex);

// A read at an access's moment as charged (platform/machine/virtual_clock.h), a write at its time.
uint8_t SimUartRead(int comIndex, int offset, ClockMoment moment);
void SimUartWrite(int comIndex, int offset, uint8_t value, VirtualTime time);

// Opens the recording the options ask for; false when its file cannot be written (errno says
// why).
bool StartRecording();
// Writes out what the recording holds so far.
void FlushRecording();
// Completes the recording: the frames the UARTs still hold, the last pulse, the file closed.
void FinishRecording();
// A write of the recording failed in this run.
bool RecordingFailed();

namespace sim_uart_internal {
// Read and written only by the inline function below and sim_uart.cpp: a polling loop reads the
// modem status in every sample.
struct ModemStatusInputs {
    bool receiverActiveLow = false;
    bool lastClearToSend[4] = {};
};
extern ModemStatusInputs modemStatus;

inline constexpr uint8_t ClearToSend = 0x10;
inline constexpr uint8_t ClearToSendChanged = 0x01;
}  // namespace sim_uart_internal

// The modem status register of a simulated port: CTS follows the light of the scene.
[[gnu::always_inline]] inline uint8_t ReadSimUartModemStatus(int comIndex, ClockMoment moment) {
    using namespace sim_uart_internal;
    bool clearToSend = SceneLightAt(AccessMoment(moment)) != modemStatus.receiverActiveLow;
    uint8_t status = clearToSend ? ClearToSend : 0;
    if (clearToSend != modemStatus.lastClearToSend[comIndex]) [[unlikely]] {
        status |= ClearToSendChanged;
        modemStatus.lastClearToSend[comIndex] = clearToSend;
    }
    return status;
}

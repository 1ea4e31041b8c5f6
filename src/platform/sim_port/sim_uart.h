#pragma once

// The simulated IR port: an 8250 UART per simulated COM port, and the recording of the light
// its transmitter emits. Port routing reads and writes the registers; the run starts the
// recording, which registers its writing out and its completion with the ground.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ground/virtual_clock.h"
#include "platform/sim_port/scene.h"

// How the transmitter's LED is wired: lit while RTS is asserted, while it is not (powered from
// DTR), or by the carrier frames on TxD.
enum class TransmitterWiring { High, Low, Led };

// What the run's options say about the simulated ports.
struct SimPortSettings {
    bool simulated[4] = {};  // which COM ports are simulated
    bool receiverActiveLow = false;
    TransmitterWiring transmitterWiring = TransmitterWiring::High;
    std::string recordingFile;  // empty: no recording file
    bool captureRecording = false;
    bool logRegisterWrites = false;
};

// Every UART as a BIOS leaves it and no recording, for the run these settings describe.
void ResetSimUarts(const SimPortSettings& settings);

// Says once a run, on standard error, that a COM port the logic looks for is the simulated one.
void AnnounceSimUart(int comIndex);

// A read at an access's moment as charged (ground/virtual_clock.h), a write at its time.
uint8_t SimUartRead(int comIndex, int offset, ClockMoment moment);
void SimUartWrite(int comIndex, int offset, uint8_t value, VirtualTime time);

// Opens the recording the settings ask for; false when its file cannot be written (errno says
// why). From here on the recording is written out with the held output and completed at the
// orderly end: the frames the UARTs still hold, the last pulse, the file closed.
bool StartRecording();

// For tests (platform/platform.h): the register writes of a port, a power-on register (LCR or
// MCR), and the recording kept in memory.
struct RegisterWrite {
    int offset;
    uint8_t value;
    VirtualTime time;
};
const std::vector<RegisterWrite>& SimRegisterWrites(int comIndex);  // comIndex 0 = COM1
void SetSimRegister(int comIndex, int offset, uint8_t value);
const std::string& CapturedRecording();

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

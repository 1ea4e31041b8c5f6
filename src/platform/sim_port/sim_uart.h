#pragma once

// The simulated IR port: an 8250 UART per simulated COM port, and the recording of the light
// its transmitter emits. Port routing reads and writes the registers; the run starts, flushes
// and finishes the recording.

#include <cstdint>

#include "platform/platform.h"

// Every UART as a BIOS leaves it and no recording, for the run these options describe.
void ResetSimUarts(const PlatformOptions& options);

// Says once a run, on standard error, that a COM port the logic looks for is the simulated one.
void AnnounceSimUart(int comIndex);

uint8_t SimUartRead(int comIndex, int offset, VirtualTime time);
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

#pragma once

#include <cstdint>

// The only code that touches the serial controller: an 8250 UART whose modem lines carry the IR
// receiver (CTS) and transmitter (RTS, or the carrier on TxD).

bool OpenIrPort(int16_t comPort);
void CloseIrPort();
uint8_t ReceiverActive();
void SetTransmitter(uint8_t on);
void SendCarrierByte();

inline constexpr uint8_t CarrierByte = 0x12;

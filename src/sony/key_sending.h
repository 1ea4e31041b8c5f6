#pragma once

#include <cstdint>

#include "keyfile/key_code_reader.h"

// One press of a key, as the keypad sends it and as the tools send a key by its name: the key's
// Sony message of irSettings.bitCount bits, encoded once and sent frameCount times on the 45 ms
// raster, each frame named on standard error for a user who asked to see it (RODAZIRO_VERBOSE).
// afterFrame, when given, runs after each frame, before the next begins: the keypad's verbose
// echo.
void SendKeyPress(const KeyCodeEntry& entry, int16_t frameCount,
                  void (*afterFrame)(const KeyCodeEntry& entry) = nullptr);

// The settings and the port as the program's command-line start makes them, without its timing
// check, for the tools that send keys by name: COM comPort, the transmitter's output level, the
// receiver's level and the keys' width. False, with "comN error" said beside the platform's
// reason, when the port cannot be opened.
bool OpenPortForKeys(int comPort, int level, int receiverLevel, int bitCount);

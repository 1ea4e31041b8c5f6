#pragma once

#include <cstdint>

#include "common/text_line.h"

// Menu entries 7 and 9 and the command-line start: the PC keyboard as a Sony remote control.
// repeatCount 0 asks the file name and the transmission count; a positive one uses fileName and
// sends that often, for one pass of the key loop. False when the file did not load, so that the
// command-line start can end with a failure status.
bool RunKeypad(uint8_t verbose, const TextLine& fileName, int16_t repeatCount);

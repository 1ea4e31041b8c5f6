#pragma once

// Flipper Zero's infrared signals file (.ir): a header, then signals, each a name and either a
// parsed signal (protocol, address and command as four little-endian hex bytes) or a raw one
// (frequency, duty cycle and the light's durations in microseconds).

#include <string>

#include "sny/exchange_formats.h"

bool ExportFlipperIr(const SnyFile& file, const std::string& remoteName, ExportedText& exported,
                     std::string& error);

bool ImportFlipperIr(TextLines& lines, KeyIntake& intake, std::string& error);

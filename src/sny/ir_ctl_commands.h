#pragma once

// A shell script of ir-ctl commands, one a key: each sends the key's kernel scancode.

#include <string>

#include "sny/exchange_formats.h"

bool ExportIrCtlCommands(const SnyFile& file, const std::string& remoteName, ExportedText& exported,
                         std::string& error);

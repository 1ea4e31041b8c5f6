#pragma once

// The keymap of ir-keytable and ir-ctl (rc_keymap(5)), a TOML file: an array of protocols, each
// with its name, its protocol and variant ("sony" and "sony-12", "sony-15" or "sony-20" here),
// and a table from the kernel's scancodes to Linux key codes; a raw protocol has a key code and
// its light for each key instead.

#include <string>

#include "sny/exchange_formats.h"

// Keys whose names stand for a Linux key code map to it; the others stay comments to complete,
// counted in a note.
bool ExportRcKeymap(const SnyFile& file, const std::string& remoteName, ExportedText& exported,
                    std::string& error);

// The key codes become the names.
bool ImportRcKeymap(TextLines& lines, KeyIntake& intake, std::string& error);

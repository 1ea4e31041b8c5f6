#pragma once

// Key-code files in the notations of other IR tools, out and back in.

#include <string>

#include "sny/sny_files.h"

// Each a complete file for its tool. `remoteName` names the remote where the format has a name
// (lircd.conf, the ir-keytable keymap).
std::string ExportLircd(const SnyFile& file, const std::string& remoteName);
std::string ExportFlipper(const SnyFile& file);
std::string ExportPronto(const SnyFile& file);
std::string ExportIrCtl(const SnyFile& file);
std::string ExportKeymap(const SnyFile& file, const std::string& remoteName);

// A .sny from the Sony codes in such a file. False, with file:line and the reason, for anything
// that is not a Sony code of 12, 15 or 20 bits; then nothing is kept.
bool ImportLircd(const std::string& path, const std::string& text, SnyFile& file,
                 std::string& error);
bool ImportFlipper(const std::string& path, const std::string& text, SnyFile& file,
                   std::string& error);
bool ImportPronto(const std::string& path, const std::string& text, SnyFile& file,
                  std::string& error);
// An ir-keytable keymap (TOML) of one Sony protocol variant; the key codes become the names.
bool ImportKeymap(const std::string& path, const std::string& text, SnyFile& file,
                  std::string& error);

// A name made of letters, digits, '_' and '-' only, as lircd.conf and keymaps want them.
std::string PlainName(const std::string& name);

// The Linux key code (KEY_...) a key name stands for in a keymap; "" when none is known.
std::string LinuxKeyName(const std::string& name);

#pragma once

// The Linux key codes (KEY_...) that key names stand for, as an ir-keytable keymap maps
// scancodes to them.

#include <string>

// A name that is a key code already (KEY_VOLUMEUP, BTN_LEFT) as it stands; a common name of a
// remote's key (power, 1, volume up, OK, ...) as the key code it means, whatever its case and
// whether words are joined by spaces, '_' or '-'; "" for any other name.
std::string LinuxKeyCode(const std::string& name);

// The common names the table knows, and their key codes, one after the other; for a check of the
// whole table.
struct CommonKeyName {
    const char* name;
    const char* keyCode;
};
extern const CommonKeyName CommonKeyNames[];
extern const size_t CommonKeyNameCount;

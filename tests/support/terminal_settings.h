#pragma once

#include <termios.h>

// The settings a terminal has now; all zero where it has none to give, so that a comparison with
// the settings it had fails.
inline termios TerminalSettingsOf(int fd) {
    termios settings{};
    tcgetattr(fd, &settings);
    return settings;
}

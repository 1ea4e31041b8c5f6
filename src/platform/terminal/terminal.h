#pragma once

// The host's terminal for the rest of the platform: the keyboard and the console behind
// platform/keyboard.h and platform/console.h, the raster behind platform/graphics.h.

#include "platform/platform.h"

// Keyboard and console for the run these options describe: no keys waiting, nothing to write.
void ResetKeyboardAndConsole(const PlatformOptions& options);
// Raw mode on a terminal, after the run has started; RestoreTerminal puts back what was found.
void StartKeyboard();
void RestoreTerminal();
// Writes out what the console holds (nothing when it is captured).
void WriteConsoleOut();

// The terminal size the options force on graphics, if any.
void ConfigureGraphics(const PlatformOptions& options);
// The terminal back in text mode, when a run ends while the raster is shown.
void LeaveGraphicsMode();

#pragma once

// The host's terminal for the rest of the platform: the keyboard and the console behind
// platform/keyboard.h and platform/console.h, the raster behind platform/graphics.h.

#include "platform/platform.h"

// Keyboard and console for the run these options describe: no keys waiting, nothing to write.
void ResetKeyboardAndConsole(const PlatformOptions& options);
// Raw mode on a terminal, after the run has started; RestoreTerminal puts back what was found.
void StartKeyboard();
void RestoreTerminal();
// After a stop: the terminal set for the program again, its settings read anew first when the
// program had given them back before it stopped.
void TakeTerminalAgain(bool readSettings);
// Writes out what the console holds (nothing when it is captured); a failure for good ends the
// program.
void WriteConsoleOut();
// Standard output failed for good: what the console holds is dropped, and nothing more goes to
// it.
void AbandonConsoleOutput();

// The terminal size the options force on graphics, if any.
void ConfigureGraphics(const PlatformOptions& options);
// The terminal back in text mode, when a run ends while the raster is shown.
void LeaveGraphicsMode();
// Around a stop of the job: the terminal out of the raster for the shell, and back with it drawn.
void SuspendGraphicsMode();
void ResumeGraphicsMode();

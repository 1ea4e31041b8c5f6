#pragma once

// The host's terminal: the keyboard and the console behind platform/keyboard.h and
// platform/console.h, the raster behind platform/graphics.h. It registers standard input with the
// one wait, its console as held output, and putting the terminal back as a finisher of the
// orderly end; what else types keys (a scene) is handed to it by the run.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ground/virtual_time.h"

// What the run's options say about the keyboard, the console and the terminal.
struct TerminalSettings {
    // False for a program without a dialogue: standard input is never read, and a look for a key
    // finds the program's own work (platform/keyboard.h).
    bool readsKeyboard = true;
    // For tests: keyboard input from this text instead of standard input, console output kept in
    // memory instead of written.
    bool useInputText = false;
    std::string inputText;
    bool captureConsole = false;
    // The exit status when the input has ended for good.
    int endOfInputStatus = 0;
    // The environment's word on the terminal: TERM, and whether the locale takes UTF-8.
    std::string terminalType;
    bool utf8 = false;
    // For tests: graphics draw as if standard output were a terminal of this many columns and
    // rows (both above 0), whatever it is.
    int graphicsColumns = 0;
    int graphicsRows = 0;
};

// Keys typed at moments of virtual time besides those of standard input (a scene's), with the
// moment of the next one, which the keyboard's check in line looks at.
struct ScheduledKeys {
    // The next key once its moment has come, with that moment: false while none is due.
    bool (*takeDueKey)(VirtualTime now, unsigned char& key, VirtualTime& moment);
    // The moment of the next key; false when no more come.
    bool (*nextKeyTime)(VirtualTime& time);
    // Where the moment of the next key is kept (a moment, ground/virtual_clock.h).
    const int64_t* nextKeyMoment;
};

// Keyboard and console for the run these settings describe: no keys waiting, nothing to write,
// these keys scheduled.
void ResetTerminal(const TerminalSettings& settings, const ScheduledKeys& scheduledKeys);
// Standard input watched in the one wait, raw mode on a terminal, after the run has started;
// until the orderly end, which puts back what was found.
void StartKeyboard();
// Around a stop of the job: the terminal as it was found, the console written out; and after
// it, the terminal set for the program again, its settings read anew first when the program had
// given them back before it stopped.
void GiveBackTerminal();
void TakeTerminalAgain(bool readSettings);
// Writes out what the console holds (nothing when it is captured); a failure for good ends the
// program.
void WriteConsoleOut();

// Graphics for the run these settings describe; at the orderly end the terminal goes back to
// text mode if the raster is shown.
void ResetGraphics(const TerminalSettings& settings);
// Around a stop of the job: the terminal out of the raster for the shell, and back with it drawn.
void SuspendGraphicsMode();
void ResumeGraphicsMode();

// For tests (platform/platform.h): the console kept in memory.
const std::string& CapturedConsole();
void ClearCapturedConsole();

// The graphics raster as last drawn; it stays after CloseGraph until the next InitGraph.
struct DrawnRaster {
    int width;
    int height;
    std::vector<uint8_t> pixels;  // colours, row by row
    uint64_t plotCount;           // pixels plotted since InitGraph
};
const DrawnRaster& GraphicsRaster();

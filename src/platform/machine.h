#pragma once

// The platform's own state: one record, so that a run can be reset as a whole.

#include <termios.h>
#include <csignal>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

struct SceneEdge {
    VirtualTime time;
    bool light;
};

struct SceneKey {
    VirtualTime time;
    unsigned char character;
};

struct Scene {
    std::vector<SceneEdge> edges;  // in time order; light changes at each
    size_t nextEdge = 0;
    bool light = false;
    VirtualTime end = 0;  // where appended light continues
    bool endLight = false;
    std::vector<SceneKey> keys;  // in time order
    size_t nextKey = 0;
};

struct Recorder {
    bool active = false;
    FILE* file = nullptr;
    std::string path;
    bool light = false;
    int64_t lastEdgeMicroseconds = 0;
    char pendingKind = 0;  // 'p' or 's', 0 for none
    int64_t pendingMicroseconds = 0;
    bool carrierChecked = false;
    bool carrierReported = false;
};

struct SimUart {
    uint8_t divisorLow = 0x0C;  // 9,600 baud, as a BIOS leaves it
    uint8_t divisorHigh = 0x00;
    uint8_t interruptEnable = 0;
    uint8_t lineControl = 0x03;
    uint8_t modemControl = 0;
    uint8_t scratch = 0;
    uint8_t fifoControl = 0;
    bool lastClearToSend = false;
    bool clearToSendChanged = false;
    bool holdingFull = false;
    uint8_t holdingByte = 0;
    VirtualTime shiftEnd = 0;      // end of the frame in the shift register
    VirtualTime frameRunEnd = -1;  // led wiring: end of its last frame; -1 while none
    VirtualTime frameRunGap = 0;   // one bit time of the last frame
    bool lit = false;
    bool announced = false;
    std::vector<RegisterWrite> writes;
};

struct OpenTextFile {
    int fd = -1;
    std::string name;
    bool writing = false;
    std::string line;  // writing: the line being built
    unsigned char buffer[4096];
    int bufferLength = 0;
    int bufferPosition = 0;
    bool ended = false;  // reading: physical end or Ctrl-Z seen
};

// A key waiting, with the moment of the scene that typed it; keys of standard input have none.
struct KeyPress {
    unsigned char character;
    VirtualTime moment;
};
inline constexpr VirtualTime StreamKeyMoment = -1;

struct Keyboard {
    std::deque<KeyPress> keys;
    bool inputIsTerminal = false;
    bool controllingTerminal = false;  // standard input is the terminal of the program's session
    bool inputEnded = false;
    bool terminalChanged = false;
    termios savedTerminal{};
    VirtualTime lastEmptyPoll = -1;
    size_t inputTextPosition = 0;
    bool skipLineFeed = false;  // a CR was taken as Enter: an LF right behind it belongs to it
    VirtualTime lineFeedMoment = StreamKeyMoment;  // the moment of that CR
};

struct Machine {
    bool started = false;
    PlatformOptions options;
    int argumentCount = 0;
    char** arguments = nullptr;

    VirtualTime now = 0;
    VirtualTime hostHorizon = 0;  // paced: virtual time the host clock had reached when last read
    int64_t hostStartNanoseconds = 0;
    uint64_t portAccesses = 0;
    bool interruptsEnabled = true;
    int interruptDisables = 0;
    int interruptEnables = 0;

    Scene scene;
    Recorder recorder;
    SimUart uart[4];
    Keyboard keyboard;
    std::vector<OpenTextFile> files;
    std::string console;  // output not yet written, or all of it when captured
    std::string recording;

    bool endingForSignal = false;  // the last output is written only as far as it goes at once
    bool consoleFailed = false;    // standard output failed for good: nothing more goes to it
    bool reportsFailed = false;    // standard error failed for good
    int consoleFailureStatus = 0;  // the status a failed console ends the program with, or 0
};

extern Machine machine;
extern volatile sig_atomic_t pendingSignal;

int64_t HostNanoseconds();
VirtualTime HostElapsed();
[[noreturn]] void EndForSignal();
// Acts on pendingSignal: ends the program, or stops it as a job and returns once it continues.
void ActOnSignal();
void PaceToHost();

// Waits until fd is ready for the poll events (fd < 0: for none), the timeout has passed
// (nullptr: for ever) or a signal has come, and acts on the signal (while the program is ending
// it only stops the wait). The caught signals stay blocked from the last look at pendingSignal
// until the wait has begun: one that came in between would otherwise be seen only after it.
// Returns whether fd is ready.
bool WaitForDescriptor(int fd, short events, const timespec* timeout);

// A console stream (STDIN_FILENO, STDOUT_FILENO or STDERR_FILENO) failed for good with this
// errno: one line on standard error, unless it is the failing one or a closed pipe, and the
// program ends in order with status 1, or 128 + SIGPIPE for a closed pipe. When the program is
// already ending, only the status is kept for it.
void EndForConsoleFailure(int fd, int error);

// The time of the current moment, without charging anything for it.
inline VirtualTime CurrentTime() {
    return machine.options.clock == ClockKind::Host ? HostElapsed() : machine.now;
}

// On the host clock an access's time is read only where the access uses it: the clock is the
// dearest part of a sample there, and the counter's data reads after a latch need none.
inline constexpr VirtualTime HostTimeUnread = -1;

inline VirtualTime AccessTime(VirtualTime charged) {
    return charged != HostTimeUnread ? charged : HostElapsed();
}

// The time one access costs on the virtual clock, and the chance to act on a signal. Returns the
// access's moment, or HostTimeUnread on the host clock (AccessTime reads it).
inline VirtualTime ChargeAccessTime() {
    if (pendingSignal != 0) {
        ActOnSignal();
    }
    if (machine.options.clock == ClockKind::Host) {
        return HostTimeUnread;
    }
    VirtualTime at = machine.now;
    machine.now += machine.options.accessCost;
    if (machine.options.clock == ClockKind::Paced && machine.now > machine.hostHorizon) {
        PaceToHost();
    }
    return at;
}

// One bus access, counted.
inline VirtualTime ChargeAccess() {
    ++machine.portAccesses;
    return ChargeAccessTime();
}

// Scene and recording.
bool LoadScene(const std::string& path, std::string& error);
bool SceneLightAt(VirtualTime time);
void StartRecording();
void RecordLight(VirtualTime time, bool light);
void FlushRecording();
void FinishRecording();

// The simulated UART.
uint8_t SimUartRead(int comIndex, int offset, VirtualTime time);
void SimUartWrite(int comIndex, int offset, uint8_t value, VirtualTime time);
void SimUartSettle(int comIndex, VirtualTime time);

// Port routing: forgets what was learnt of the devices and releases them.
void ResetPortRouting();

// The interval timer.
void ResetIntervalTimer();
uint8_t IntervalTimerRead(int port, VirtualTime time);
void IntervalTimerWrite(int port, uint8_t value, VirtualTime time);

// Keyboard and console.
void StartKeyboard();
void RestoreTerminal();
// After a stop: the terminal set for the program again, its settings read anew first when the
// program had given them back before it stopped.
void TakeTerminalAgain(bool readSettings);
void WriteConsoleOut();
void CloseAllTextFiles();

// Graphics: the terminal back in text mode, when a run ends while the raster is shown.
void LeaveGraphicsMode();
// Around a stop of the job: the terminal out of the raster for the shell, and back with it drawn.
void SuspendGraphicsMode();
void ResumeGraphicsMode();

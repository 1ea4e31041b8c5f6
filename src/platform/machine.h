#pragma once

// The platform's own state: one record, so that a run can be reset as a whole.

#include <termios.h>
#include <csignal>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/light_items.h"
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

struct Recorder : LightItems {
    bool active = false;
    FILE* file = nullptr;
    std::string path;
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

struct Keyboard {
    std::deque<unsigned char> keys;
    bool inputIsTerminal = false;
    bool inputEnded = false;
    bool terminalChanged = false;
    termios savedTerminal{};
    VirtualTime lastEmptyPoll = -1;
    size_t inputTextPosition = 0;
    bool skipLineFeed = false;  // a CR was taken as Enter: an LF right behind it belongs to it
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
};

extern Machine machine;
extern volatile sig_atomic_t pendingSignal;

int64_t HostNanoseconds();
VirtualTime HostElapsed();
[[noreturn]] void EndForSignal();
void PaceToHost();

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
        EndForSignal();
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
void WriteConsoleOut();
void CloseAllTextFiles();

// Graphics: the terminal back in text mode, when a run ends while the raster is shown.
void LeaveGraphicsMode();

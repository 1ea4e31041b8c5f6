#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ground/virtual_time.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/sim_port/sim_uart.h"
#include "platform/top/com_kind.h"

// Starting and inspecting the platform: the top's header, used by the programs' mains, by tests
// and by benchmarks, never by the logic above nor by the platform's own parts.
//
// The platform stands in for a PC under DOS in three layers:
// - ground/: virtual time and its three time bases, the signals, the one wait and the orderly
//   end. It includes nothing outside ground/, and every part may use it.
// - the parts, one folder each, each including the ground and never another part:
//   interval_timer/ (the 8254's channel 0), sim_port/ (the simulated IR port: 8250 model, scene,
//   recording, and the scene text reader, a library of its own that touches nothing but the file
//   it reads, so that the sny tool can link it alone), serial_port/ (real serial ports through
//   the Linux tty driver), kernel_ir/ (the kernel's IR devices, /dev/lirc*, through the LIRC
//   interface), terminal/ (keyboard, console, graphics) and text_files/. A part keeps its state
//   to itself behind the headers in its folder, and registers with the ground what the ground
//   must know of it: a descriptor the one wait watches, output it holds back, what it finishes
//   at the orderly end.
// - top/: the options (every setting read once), the run (StartPlatform, the one place that
//   resets every part), the port routing (a table of port backends indexed by ComKind, the one
//   place that decides what stands behind a COM port), the BIOS words and the interrupt flag.
// The headers beside this one are what the logic calls. io_ports.h and keyboard.h carry the
// routing and the keyboard check in line, for the polling loops.
//
// A backend for a new kind of device: copy serial_port/ (registers over an OS device, opened at
// the BIOS look-up, released at the end of the run) into a folder of its own, including only the
// ground and the shared uart_registers.h and light_items.h; let its register reads and writes go
// first to ReadUartRegister and WriteUartRegister (uart_registers.h), which keep what every port
// keeps alike, and answer only the registers they hand back; register with the ground what it
// waits on (AddWaitSource, ground/wait.h) and what it must finish (AtOrderlyEnd,
// ground/orderly_end.h), and report a device that stops working with EndForPortFailure. Then
// give ComKind a value for it, let ReadPlatformOptions (top/options.cpp) recognise its paths and
// read its settings, and fill its row of the backend table in top/port_routing.cpp: open, read,
// write, the timed section's enter and leave, release, and for a device of several emitters the
// choice of those that send.

struct ComSetting {
    ComKind kind;
    std::string devicePath;
};

struct PlatformOptions {
    ClockKind clock = ClockKind::Paced;
    VirtualTime accessCost = 1000 * QuantaPerNanosecond;
    ComSetting com[4] = {{ComKind::Simulated, ""},
                         {ComKind::Simulated, ""},
                         {ComKind::None, ""},
                         {ComKind::None, ""}};
    std::string sceneFile;  // empty: darkness
    bool receiverActiveLow = false;
    std::string recordingFile;  // empty: no recording
    // Files the program reads (the key-code file of the command line): the recording may not be
    // one of them.
    std::vector<std::string> inputFiles;
    TransmitterWiring transmitterWiring = TransmitterWiring::High;
    bool verbose = false;  // ReportActivity writes its lines
    // Kernel IR devices: how far virtual time stays behind the host clock, and the emitters that
    // send (a bit each, the first emitter lowest; 0 for all of them).
    int64_t lircLagMilliseconds = DefaultLircLagMilliseconds;
    uint32_t lircEmitterMask = 0;
    // The terminal as the environment describes it: TERM, and whether the locale takes UTF-8.
    std::string terminalType;
    bool localeUtf8 = false;
    // The name that begins the platform's lines on standard error.
    std::string programName = "rodaziro";
    // False for a program without a dialogue (sny send): standard input and the terminal are
    // left as they are, so that it may run in the background or beside a user's typing.
    bool readsKeyboard = true;
    // False for a program that waits for light all day in its captures (rodazirod): timed
    // sections on a serial port keep normal scheduling, so that no wait holds a CPU at
    // real-time priority.
    bool realTimeSections = true;

    // For tests: keyboard input from this text instead of standard input, console output kept in
    // memory instead of written, the recording kept in memory too.
    bool useInputText = false;
    std::string inputText;
    bool captureConsole = false;
    bool captureRecording = false;
    bool logRegisterWrites = false;
    // The exit status when the input has ended for good. Tests set their own, so that a test
    // that runs out of input fails instead of ending its process as if all were well.
    int endOfInputStatus = 0;
    // For tests: graphics draw as if standard output were a terminal of this many columns and
    // rows (both above 0), whatever it is.
    int graphicsColumns = 0;
    int graphicsRows = 0;
};

// Reads the RODAZIRO_* environment, and what it says of the terminal. On a bad setting returns
// false with the reason.
bool ReadPlatformOptions(PlatformOptions& options, std::string& error);

// Starts the platform for a run. On a bad scene file returns false with "file:line: reason".
bool StartPlatform(const PlatformOptions& options, int argc, char** argv, std::string& error);

// Ends a run without leaving the process: recordings completed, ports released, files closed,
// the terminal restored. EndProgram does this and then exits.
void StopPlatform();

// For a program that serves a port to others (rodazirod): the emitters of the kernel IR device
// behind COM comPort (1 to 4) that send from now on, a bit each, the first emitter lowest; a port
// of one emitter (the simulated port, a serial port) chooses none.
EmitterChoice ChooseIrEmitters(int comPort, uint32_t mask, int& emitterCount);

// Inspection, for tests and benchmarks: the interrupt flag here; the clock's (MachineTime,
// AdvanceMachineTime, SetMachineClock, PortAccessCount) in ground/virtual_clock.h; the simulated
// port's (SimRegisterWrites, SetSimRegister, CapturedRecording) in sim_port/sim_uart.h and its
// scene's (AppendSceneLight, ScheduleSceneKeys, SceneKeysHeld) in sim_port/scene.h; the console's
// and the raster's (CapturedConsole, ClearCapturedConsole, GraphicsRaster) in terminal/terminal.h.
int InterruptDisableCount();
int InterruptEnableCount();
bool InterruptsEnabled();

#include "platform/ground/virtual_clock.h"
#include "platform/sim_port/scene.h"
#include "platform/terminal/terminal.h"

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starting and inspecting the platform: used by main, by tests and by benchmarks, never by the
// logic above.
//
// The platform stands in for a PC under DOS, one folder a part: machine/ (virtual time, the I/O
// ports and BIOS words, the interrupt flag, signals, the run's start and end), sim_port/ (the
// simulated IR port: 8250 model, scene, recording, and the scene text reader, a library of its
// own that touches nothing but the file it reads, so that the sny tool can link it alone),
// serial_port/ (real serial ports through the Linux tty driver), kernel_ir/ (the kernel's IR
// devices, /dev/lirc*, through the LIRC interface), terminal/ (keyboard, console, graphics) and
// text_files/. Each part keeps its state to itself behind the headers in its
// folder; the headers here are what the logic calls, and StartPlatform (machine/run.cpp) is the
// one place that resets every part.
//
// A backend for a new kind of device: copy serial_port/ (registers over an OS device, opened at
// the BIOS look-up, released at the end of the run) into a folder of its own; let its register
// reads and writes go first to ReadUartRegister and WriteUartRegister (uart_registers.h), which
// keep what every port keeps alike, and answer only the registers they hand back; give ComKind a
// value for it and let ReadPlatformOptions name it; route that kind in machine/io_ports.cpp, the
// one place that decides what stands behind a COM port.

// Virtual machine time. One quantum is 1 / 59,659,000,000,000 s, so that both a nanosecond and a
// timer tick are whole numbers of quanta and every conversion is exact. 64 bits of quanta would
// last only 43 hours; 128 bits last longer than any machine runs. Port accesses count in 64 bits
// all the same, from an origin that moves on (ClockMoment, machine/virtual_clock.h).
using VirtualTime = __int128;
inline constexpr VirtualTime QuantaPerNanosecond = 59659;
inline constexpr VirtualTime QuantaPerMicrosecond = QuantaPerNanosecond * 1000;
inline constexpr VirtualTime QuantaPerSecond = QuantaPerMicrosecond * 1000000;
inline constexpr VirtualTime QuantaPerTick = 50000000;

enum class ClockKind { Paced, Fast, Host };
enum class ComKind { None, Simulated, Device, Lirc };  // Device: a serial port
enum class TransmitterWiring { High, Low, Led };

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
    // The name that begins the platform's lines on standard error.
    std::string programName = "rodaziro";
    // False for a program without a dialogue (sny send): standard input and the terminal are
    // left as they are, so that it may run in the background or beside a user's typing.
    bool readsKeyboard = true;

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

// Reads the RODAZIRO_* environment. On a bad setting returns false with the reason.
bool ReadPlatformOptions(PlatformOptions& options, std::string& error);

// Starts the platform for a run. On a bad scene file returns false with "file:line: reason".
bool StartPlatform(const PlatformOptions& options, int argc, char** argv, std::string& error);

// Ends a run without leaving the process: recordings completed, ports released, files closed,
// the terminal restored. EndProgram does this and then exits.
void StopPlatform();

// Inspection, for tests and benchmarks.
struct RegisterWrite {
    int offset;
    uint8_t value;
    VirtualTime time;
};

VirtualTime MachineTime();
void AdvanceMachineTime(VirtualTime duration);
// Sets the clock as if the run had lasted this long: virtual time, and the origin of the host
// clock so that it reads the same.
void SetMachineClock(VirtualTime time);
uint64_t PortAccessCount();
int InterruptDisableCount();
int InterruptEnableCount();
bool InterruptsEnabled();
const std::vector<RegisterWrite>& SimRegisterWrites(int comIndex);  // comIndex 0 = COM1
void SetSimRegister(int comIndex, int offset, uint8_t value);       // power-on LCR or MCR
const std::string& CapturedConsole();
void ClearCapturedConsole();
const std::string& CapturedRecording();

// The graphics raster as last drawn; it stays after CloseGraph until the next InitGraph.
struct DrawnRaster {
    int width;
    int height;
    std::vector<uint8_t> pixels;  // colours, row by row
    uint64_t plotCount;           // pixels plotted since InitGraph
};
const DrawnRaster& GraphicsRaster();

// Extends the receiver's scene: light (or darkness) for a duration after what it already holds.
void AppendSceneLight(bool light, VirtualTime duration);
// Types text at a moment of virtual time.
void ScheduleSceneKeys(VirtualTime time, const std::string& text);
// The characters the scene still has to type that it holds in memory.
size_t SceneKeysHeld();

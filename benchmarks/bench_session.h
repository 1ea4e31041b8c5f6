#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/bit_pattern.h"
#include "common/pulse_table.h"
#include "common/tick_count.h"
#include "platform/platform.h"

// Runs on the simulated machine for the benchmarks: the platform started in-process with the
// console kept in memory and no keyboard input, COM1 opened as the simulated IR port with the
// receiver and the transmitter active high, 12-bit Sony messages.

inline constexpr int BenchBitCount = 12;
inline constexpr VirtualTime QuantaPerMinute = 60 * QuantaPerSecond;

// Starts the platform and sets the configuration; a key is due only in the far future, so that
// the keyboard reports nothing waiting for the whole session and a capture never ends early.
// A scene file, where named, gives the receiver its light.
void StartBenchPlatform(ClockKind clock, bool logRegisterWrites,
                        const std::string& sceneFile = std::string());
// The same on the clock and ports these options give, for example those of the environment.
void StartBenchPlatformWith(PlatformOptions options);

// Opens COM1 and starts the tick clock, as the program does before its menu.
void OpenBenchPort();

// The n-th message of the benchmark traffic: keys of a Sony TV, taken in turn.
void BenchMessage(int n, PulseTable& table, TickCount& finalPause);

// Sony traffic on the receiver: one frame every 45 ms, as a remote sends while a key is held,
// for at least this long.
void AppendSonyTraffic(VirtualTime duration);

double Nanoseconds(VirtualTime quanta);

// A new file for a benchmark's input, named from `pathTemplate` (its XXXXXX filled in) and open
// for writing; without it there is nothing to measure, so the benchmark ends at once.
FILE* CreateBenchFile(char* pathTemplate);

// Operator new calls and bytes asked for since the program started.
uint64_t HeapAllocationCount();
uint64_t HeapAllocatedBytes();
// Bytes the C heap holds for the program right now.
uint64_t HeapBytesInUse();

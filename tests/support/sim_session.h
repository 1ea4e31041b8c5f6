#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// In-process runs on the simulated machine: fast virtual clock, console kept in memory, keyboard
// input from a text, the recording kept in memory.

inline VirtualTime Ticks(int64_t ticks) { return ticks * QuantaPerTick; }
inline VirtualTime Microseconds(int64_t microseconds) { return microseconds * QuantaPerMicrosecond; }

// The status an in-process run ends with when its input runs out: a test that did not expect
// that fails.
inline constexpr int EndOfInputStatus = 86;

PlatformOptions TestOptions(const std::string& input = "");

// Starts the platform with these options; fails the test on a bad scene.
void StartTestPlatform(const PlatformOptions& options);

// A scratch directory that is removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path(const std::string& name) const;
    std::string Write(const std::string& name, const std::string& contents) const;
    std::string Read(const std::string& name) const;

private:
    std::string root;
};

std::string ReadWholeFile(const std::string& path);

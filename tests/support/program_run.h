#pragma once

#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

// Runs the rodaziro program itself, as a user would: arguments, standard input from a file,
// environment settings on top of RODAZIRO_CLOCK=fast.
struct ProgramResult {
    int status;  // exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

ProgramResult RunRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                          const Environment& environment = {});

// Runs any program (rodaziro, sny, the Linux IR tools; found on PATH unless given with its
// folder) in `folder` ("" for this one), with the same standard input and environment.
ProgramResult RunProgram(const std::vector<std::string>& command, const std::string& folder,
                         const std::string& input = "", const Environment& environment = {});

// Starts the program with standard input a pipe that gives `input` and then stays open, waits
// until its standard output shows `awaited`, then sends it the signal. The result's status tells
// how it ended; a program that never shows the text, or does not end within seconds of the signal,
// is killed and fails the test.
ProgramResult SignalRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                             const std::string& awaited, int signalNumber,
                             const Environment& environment = {});

// The environment a run of the program starts from: no RODAZIRO_* setting of the caller's,
// RODAZIRO_CLOCK=fast, then these settings. For a child process about to exec the program.
void PrepareProgramEnvironment(const Environment& environment);

// Execs the built program with these arguments; returns only if that failed.
void ExecRodaziro(const std::vector<std::string>& arguments);

// Starts the program with these descriptors as its standard input, output and error, in the
// environment PrepareProgramEnvironment makes, with one signal ignored as nohup does (0: none).
pid_t SpawnRodaziro(const std::vector<std::string>& arguments, int in, int out, int err,
                    const Environment& environment = {}, int ignoredSignal = 0);

// How a started program ended: its exit status, or 128 plus its signal. One that does not end
// within seconds is killed and fails the test.
int AwaitRodaziro(pid_t child);

// Reads from fd onto shown until `text` has come at or after position `from`; false when fd
// closed or seconds passed first.
bool ReadUntilShown(int fd, std::string& shown, const std::string& text, size_t from = 0);

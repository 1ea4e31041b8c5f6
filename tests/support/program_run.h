#pragma once

#include <sys/types.h>
#include <chrono>
#include <memory>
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

class TempDir;

// The program running with standard input a pipe and standard output a pipe, for a test that talks
// to it while it runs. A program still running when the object goes is killed.
class RunningRodaziro {
  public:
    // cpu, when not -1, is the only CPU the program may run on.
    RunningRodaziro(const std::vector<std::string>& arguments, const Environment& environment,
                    int cpu = -1);
    ~RunningRodaziro();
    RunningRodaziro(const RunningRodaziro&) = delete;
    RunningRodaziro& operator=(const RunningRodaziro&) = delete;

    void Send(const std::string& input);
    // Reads standard output until it shows one of the texts; the index of the first shown, or -1
    // when none came within the patience (the test fails then).
    int WaitFor(const std::vector<std::string>& texts, std::chrono::milliseconds patience);
    void Signal(int signalNumber);
    // Waits for the end, standard input still open; a program that does not end within the
    // patience is killed and fails the test. Returns all it wrote.
    ProgramResult Finish(std::chrono::milliseconds patience);

  private:
    std::unique_ptr<TempDir> scratch;
    pid_t child = -1;
    int input = -1;
    int output = -1;
    std::string out;
};

// The environment a run of the program starts from: no RODAZIRO_* setting of the caller's,
// RODAZIRO_CLOCK=fast, then these settings. For a child process about to exec the program.
void PrepareProgramEnvironment(const Environment& environment);

// Execs the built program with these arguments; returns only if that failed.
void ExecRodaziro(const std::vector<std::string>& arguments);

// Execs any program as RunProgram finds it, with its arguments; returns only if that failed.
void ExecCommand(const std::vector<std::string>& command);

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

#pragma once

#include <sys/types.h>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Programs run as a user would run them: the built rodaziro, sny, the Linux IR tools. Every one
// is started by LaunchProgram, in the environment that ProgramEnvironment makes.
struct ProgramResult {
    int status;  // exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment a program starts from, as NAME=VALUE entries: this process's without its
// RODAZIRO_* settings, RODAZIRO_CLOCK=fast, then these settings.
std::vector<std::string> ProgramEnvironment(const Environment& environment);

// The built program with these arguments, as a command.
std::vector<std::string> RodaziroCommand(const std::vector<std::string>& arguments);

// How a program is started.
struct ProgramLaunch {
    // The program (found on PATH unless given with its folder) and its arguments.
    std::vector<std::string> command;
    Environment environment;  // on top of what ProgramEnvironment makes
    std::string folder;       // where it runs; "" for this process's folder
    // Its standard input, output and error: descriptors of the caller's, or -1 for a stream
    // that is closed, as a caller can leave it.
    int in = -1;
    int out = -1;
    int err = -1;
    // A session of its own, with this terminal as its controlling terminal (-1: none); or else a
    // process group of its own, as a shell starts a job, and made the foreground group of this
    // terminal (-1: none) as a shell starts a job in the foreground.
    bool ownSession = false;
    int controllingTerminal = -1;
    bool ownProcessGroup = false;
    int foregroundTerminal = -1;
    int ignoredSignal = 0;         // ignored from the start, as nohup does; 0 for none
    int cpu = -1;                  // the only CPU it may run on; -1 for any
    long long fileSizeLimit = -1;  // bytes every file it writes may hold, as on a disk that fills
    bool noCoreDump = false;       // a signal that asks for one leaves none
};

// Starts the program; the caller's descriptors stay the caller's. Returns its process.
pid_t LaunchProgram(const ProgramLaunch& launch);

// How a started program ended: its exit status, or 128 plus its signal. One that does not end
// within the patience is killed and fails the test (-1).
int AwaitProgram(pid_t child, std::chrono::milliseconds patience = std::chrono::seconds(10));

// The share of one processor, user and system time from /proc/PID/stat, that a running process
// takes over `over` after a second's settling; `told` says what it was measured from.
double ProcessorShare(pid_t process, std::chrono::seconds over, std::string& told);

// Runs a command in `folder` ("" for this one) with standard input from a file holding `input`,
// standard output and error kept.
ProgramResult RunCommand(const std::vector<std::string>& command, const std::string& folder,
                         const std::string& input = "", const Environment& environment = {});

// The built program as RunCommand runs it.
ProgramResult RunRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                          const Environment& environment = {});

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
    pid_t Process() const { return child; }

  private:
    std::unique_ptr<TempDir> scratch;
    pid_t child = -1;
    int input = -1;
    int output = -1;
    std::string out;
};

// Reads from fd onto shown until `text` has come at or after position `from`; false when fd
// closed or seconds passed first.
bool ReadUntilShown(int fd, std::string& shown, const std::string& text, size_t from = 0);

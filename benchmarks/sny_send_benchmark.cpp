// How long a script waits for one key: `sny send examples/tv.sny power` on the simulated port at
// the paced clock (virtual time held to real time, as a user runs it), beside the command-line
// keypad sending the same key (`printf 'a\r' | rodaziro 1 1 examples/tv.sny`), which measures
// the system timing for half a second first. The key's three frames take 135 ms of light.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

namespace {

constexpr double FramesMilliseconds = 3 * 45.0;

// Runs the program with this input (nothing: /dev/null), output to /dev/null, on the paced
// clock; its wall time in seconds, or a negative number when it failed.
double TimedRun(const char* program, const char* const* arguments, const std::string& input) {
    int feed[2];
    if (pipe(feed) != 0) {
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(feed[0], 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        close(feed[1]);
        unsetenv("RODAZIRO_CLOCK");
        unsetenv("RODAZIRO_SIM_TX");
        unsetenv("RODAZIRO_SIM_RX");
        unsetenv("RODAZIRO_COM1");
        execv(program, const_cast<char* const*>(arguments));
        _exit(127);
    }
    close(feed[0]);
    ssize_t written = write(feed[1], input.data(), input.size());
    close(feed[1]);
    int status = 0;
    waitpid(child, &status, 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool fine = written == static_cast<ssize_t>(input.size()) && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0;
    return fine ? seconds : -1;
}

void Report(benchmark::State& state, const char* program, const char* const* arguments,
            const std::string& input) {
    for (auto _ : state) {
        double seconds = TimedRun(program, arguments, input);
        if (seconds < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["frames_ms"] = FramesMilliseconds;
}

void BM_SnySendOneKey(benchmark::State& state) {
    const std::string file = std::string(RODAZIRO_EXAMPLES) + "/tv.sny";
    const char* const arguments[] = {SNY_BINARY, "send", file.c_str(), "power", nullptr};
    Report(state, SNY_BINARY, arguments, "");
}

void BM_KeypadOneKey(benchmark::State& state) {
    const std::string file = std::string(RODAZIRO_EXAMPLES) + "/tv.sny";
    const char* const arguments[] = {RODAZIRO_BINARY, "1", "1", file.c_str(), nullptr};
    Report(state, RODAZIRO_BINARY, arguments, "a\r");
}

BENCHMARK(BM_SnySendOneKey)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeypadOneKey)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The memory `sny decode` takes on light read from a pipe: one endless message (a signal that
// never pauses, as `yes '+500 -500'` gives it) and Sony traffic of many messages. sny cuts the
// messages while it reads and writes each as it goes, so its peak resident size must not grow
// with the input's length.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

namespace {

constexpr int64_t Megabyte = 1048576;

// A 12-bit Sony frame, the TV's power key, with the rest of its 45 ms: a message a line.
const char* const SonyFrameLine =
    "+2400 -600 +1200 -600 +600 -600 +1200 -600 +600 -600 +1200 -600 +600 -600 +600 -600 +1200 "
    "-600 +600 -600 +600 -600 +600 -600 +600 -25800\n";
const char* const EndlessLine = "+500 -500\n";

// Writes `bytes` of lines to fd, then closes it; in a process of its own, so that the writer's
// memory is not sny's.
pid_t StartWriter(int fd, const std::string& line, int64_t bytes) {
    pid_t writer = fork();
    if (writer == 0) {
        std::string block;
        while (block.size() < 65536) {
            block += line;
        }
        for (int64_t written = 0; written < bytes; written += static_cast<int64_t>(block.size())) {
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                _exit(1);
            }
        }
        _exit(0);
    }
    return writer;
}

void BM_SnyDecodeMemory(benchmark::State& state) {
    const int64_t bytes = state.range(0) * Megabyte;
    const std::string line = state.range(1) != 0 ? SonyFrameLine : EndlessLine;
    long peakKilobytes = 0;
    for (auto _ : state) {
        int light[2];
        if (pipe(light) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        pid_t writer = StartWriter(light[1], line, bytes);
        close(light[1]);
        pid_t sny = fork();
        if (sny == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            dup2(light[0], 0);
            dup2(quiet, 1);
            execl(SNY_BINARY, SNY_BINARY, "decode", "/dev/stdin", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(light[0]);
        int status = 0;
        struct rusage usage {};
        wait4(sny, &status, 0, &usage);
        waitpid(writer, nullptr, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sny decode failed");
            return;
        }
        peakKilobytes = usage.ru_maxrss;
    }
    state.counters["input_mb"] = static_cast<double>(state.range(0));
    state.counters["peak_rss_kb"] = static_cast<double>(peakKilobytes);
}

BENCHMARK(BM_SnyDecodeMemory)
    ->ArgNames({"mb", "sony_frames"})
    ->ArgsProduct({{1, 16, 256}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

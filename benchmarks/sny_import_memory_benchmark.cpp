// The memory sny import takes for a long file: it reads a line at a time, so that 16 MB of
// lines take no more than one. The file is one Pronto code and then empty lines; the peak
// resident size of the sny process is what the kernel reports at its end (wait4).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_session.h"

namespace {

constexpr size_t Megabyte = 1048576;
// Just under the most that sny import reads.
constexpr size_t LongestFileBytes = 16 * Megabyte - 4096;

const char* const ProntoPower =
    "power: 0000 0068 0000 000D 0060 0018 0030 0018 0018 0018 0030 0018 0018 0018 0030 0018 "
    "0018 0018 0018 0018 0030 0018 0018 0018 0018 0018 0018 0018 0018 0400\n";

std::string WriteFile(size_t bytes) {
    char path[] = "/tmp/rodaziro_import_XXXXXX";
    FILE* file = CreateBenchFile(path);
    std::fputs(ProntoPower, file);
    std::string lines(Megabyte, '\n');
    for (size_t written = 0; written < bytes; written += lines.size()) {
        std::fwrite(lines.data(), 1, std::min(lines.size(), bytes - written), file);
    }
    std::fclose(file);
    return path;
}

// Runs sny import on the file; the peak resident size of that process, in bytes.
long ImportPeakBytes(const std::string& path, int& status) {
    pid_t child = fork();
    if (child == 0) {
        int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        execl(SNY_BINARY, "sny", "import", "--from", "pronto", path.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss * 1024;
}

void BM_SnyImportMemory(benchmark::State& state) {
    size_t bytes = std::min(static_cast<size_t>(state.range(0)) * Megabyte, LongestFileBytes);
    std::string path = WriteFile(bytes);
    for (auto _ : state) {
        int status = 0;
        long peak = ImportPeakBytes(path, status);
        state.counters["peak_rss_bytes"] = static_cast<double>(peak);
        state.counters["file_bytes"] = static_cast<double>(bytes + std::string(ProntoPower).size());
        state.counters["imported"] = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    unlink(path.c_str());
}

BENCHMARK(BM_SnyImportMemory)
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

#include "bench_session.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "sony/sony_encoder.h"

namespace {

// Keys of a Sony TV remote (device 1), bits in the order sent.
const char* const TelevisionKeys[] = {
    "101010010000",  // power
    "010010010000",  // volume up
    "110010010000",  // volume down
    "001010010000",  // mute
    "000010010000",  // channel up
    "100010010000",  // channel down
    "000000010000",  // 1
    "100000010000",  // 2
};
constexpr int TelevisionKeyCount = sizeof TelevisionKeys / sizeof TelevisionKeys[0];

// Far beyond any session: a key that never comes, but keeps the keyboard from counting as ended.
constexpr VirtualTime DistantKeyTime = 24 * 3600 * QuantaPerSecond;  // a day

}  // namespace

void StartBenchPlatform(ClockKind clock, bool logRegisterWrites, const std::string& sceneFile) {
    PlatformOptions options;
    options.sceneFile = sceneFile;
    options.clock = clock;
    options.logRegisterWrites = logRegisterWrites;
    StartBenchPlatformWith(options);
}

void StartBenchPlatformWith(PlatformOptions options) {
    options.useInputText = true;
    options.captureConsole = true;
    static char name[] = "rodaziro_benchmarks";
    static char* arguments[] = {name, nullptr};
    std::string error;
    if (!StartPlatform(options, 1, arguments, error)) {
        std::fprintf(stderr, "cannot start the platform: %s\n", error.c_str());
        std::exit(1);
    }
    ScheduleSceneKeys(DistantKeyTime, "q");
    ResetIrSettings();
    irSettings.bitCount = BenchBitCount;
    irSettings.receiverMask = 0;     // receiver level 1, active high
    irSettings.transmitterMode = 0;  // transmitter level 1, active high
}

void OpenBenchPort() {
    // The simulated port says once on standard error what it is, for a person at a terminal;
    // here it would only break up the table of results.
    std::fflush(stderr);
    int savedError = dup(STDERR_FILENO);
    int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDERR_FILENO);
    bool opened = OpenIrPort(1);
    dup2(savedError, STDERR_FILENO);
    close(nowhere);
    close(savedError);
    if (!opened) {
        std::fprintf(stderr, "COM1 did not open\n");
        std::exit(1);
    }
    StartTickClock();
}

void BenchMessage(int n, PulseTable& table, TickCount& finalPause) {
    const char* digits = TelevisionKeys[n % TelevisionKeyCount];
    BitPattern bits{};
    for (int index = 1; index <= BenchBitCount; ++index) {
        bits.bit[index] = digits[index - 1] == '1' ? 1 : 0;
    }
    EncodeSonyMessage(bits, table, finalPause);
}

void AppendSonyTraffic(VirtualTime duration) {
    VirtualTime appended = 0;
    for (int n = 0; appended < duration; ++n) {
        PulseTable table{};
        TickCount finalPause = 0;
        BenchMessage(n, table, finalPause);
        for (int position = 1; table.duration[position] != 0; ++position) {
            VirtualTime length = table.duration[position] * QuantaPerTick;
            AppendSceneLight(position % 2 == 1, length);
            appended += length;
        }
        AppendSceneLight(false, finalPause * QuantaPerTick);
        appended += finalPause * QuantaPerTick;
    }
}

double Nanoseconds(VirtualTime quanta) {
    return static_cast<double>(quanta) / QuantaPerNanosecond;
}

FILE* CreateBenchFile(char* pathTemplate) {
    int descriptor = mkstemp(pathTemplate);
    FILE* file = descriptor >= 0 ? fdopen(descriptor, "w") : nullptr;
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write a benchmark's file %s\n", pathTemplate);
        std::exit(1);
    }
    return file;
}

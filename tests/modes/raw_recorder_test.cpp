// The raw message recorder on the simulated machine: an NEC-style remote's light as the scene,
// the operator's command keys arriving at their moment, the raw timing file on disk.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "modes/nec_remote.h"
#include "modes/raw_recorder.h"
#include "support/sim_session.h"

namespace {

constexpr double MicrosecondsPerSecond = 1e6;
// The silence that ends a capture, which the shown pause adds back.
constexpr double MessageEndSeconds = 0.02;
// The file has microseconds; a duration may be off by a sample of the capture loop.
constexpr double DurationToleranceSeconds = 6e-6;
// A pause loses the samples that found the message's end and the silence after it, and the
// start of the next capture.
constexpr double PauseToleranceSeconds = 20e-6;
constexpr const char* CommandHelp =
    "<spc> to view, <ret> to write&quit, w to write, others to restart\n";
constexpr const char* KeyNameQuestion = "key name (<ret> to quit) ? ";

void StartMachine(const std::string& input) {
    StartTestPlatform(TestOptions(input));
    ResetIrSettings();
    irSettings.receiverMask = 0;  // receiver active high
    ASSERT_TRUE(OpenIrPort(1));
    StartTickClock();
}

double Seconds(VirtualTime time) {
    return static_cast<double>(time) / QuantaPerSecond;
}

int OpenDescriptorCount() {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

std::string RunRecorder(VirtualTime& modeStart) {
    modeStart = MachineTime();
    RecordRawMessages();
    std::string console = CapturedConsole();
    StopPlatform();
    return console;
}

// The lines of a file whose every line ends with CR LF; a stray line end fails the test.
std::vector<std::string> FileLines(const std::string& contents) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "unterminated last line";
        if (end == std::string::npos) {
            break;
        }
        std::string line = contents.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// Seconds right-aligned in 8 columns with 6 decimals.
double SecondsLine(const std::string& line) {
    EXPECT_TRUE(std::regex_match(line, std::regex("[ 0-9]\\d*\\.\\d{6}")) && line.size() == 8)
        << "'" << line << "'";
    return std::stod(line);
}

// A message record from lines[at]: ".pause", the pause, ".bits", the mark count and two lines per
// mark, the last one the terminating 0. Returns the pause and moves at past the record.
double CheckMessageRecord(const std::vector<std::string>& lines, size_t& at) {
    const std::vector<int> message = NecMessage();
    const size_t marks = (message.size() + 1) / 2;
    EXPECT_LE(at + 4 + 2 * marks, lines.size());
    if (at + 4 + 2 * marks > lines.size()) {
        return 0;
    }
    EXPECT_EQ(lines[at], ".pause");
    double pause = SecondsLine(lines[at + 1]);
    EXPECT_EQ(lines[at + 2], ".bits");
    EXPECT_EQ(lines[at + 3], std::to_string(marks));
    at += 4;
    for (size_t index = 0; index < 2 * marks; ++index, ++at) {
        double expected = index < message.size() ? message[index] / MicrosecondsPerSecond : 0;
        EXPECT_NEAR(SecondsLine(lines[at]), expected, DurationToleranceSeconds)
            << "entry " << index + 1;
    }
    EXPECT_EQ(lines[at - 1], "0.000000");
    return pause;
}

// The listing of one message: pause and count, then each entry and the terminating 0 in
// seconds, 7 columns and 5 decimals, a slash before marks and a backslash before spaces.
std::string ListingPattern() {
    const std::vector<int> message = NecMessage();
    std::string entries;
    for (size_t index = 0; index <= message.size(); ++index) {
        char text[32];
        double seconds = index < message.size() ? message[index] / MicrosecondsPerSecond : 0;
        std::snprintf(text, sizeof text, "%c%7.5f", index % 2 == 0 ? '/' : '\\', seconds);
        entries += text;
    }
    std::string quoted = std::regex_replace(entries, std::regex("[\\\\/.]"), "\\$&");
    return "(\\d\\.\\d{6}) pause   " + std::to_string((message.size() + 1) / 2) + " bits\n" +
           quoted + "\n";
}

TEST(RecordRawMessages, TwoMessagesAreListedAndWrittenWithTheirTimings) {
    TempDir dir;
    std::string path = dir.Path("remote.raw");
    StartMachine(path + "\nremote\npower\n");
    VirtualTime sceneEnd = 0;
    std::vector<VirtualTime> starts = AppendNecMessages(sceneEnd, Microseconds(100000), 2);
    // Space while the third capture waits stops the recording with two messages held; then
    // Enter writes them, and an empty key name and "y" quit.
    ScheduleSceneKeys(starts[1] + Microseconds(100000), " ");
    ScheduleSceneKeys(starts[1] + Microseconds(200000), "\r\ry\r");
    VirtualTime modeStart = 0;
    std::string console = RunRecorder(modeStart);

    std::smatch match;
    std::regex expected(
        std::string("filename \\? device name \\? key name \\(<ret> to quit\\) \\? ") +
        std::regex_replace(CommandHelp, std::regex("[<>&]"), "$&") +
        "receiving\\.\\.\\. 34bit 34bit \n" + ListingPattern() + ListingPattern() + "2 messages\n" +
        CommandHelp +
        "2 messages written\n"
        "key name \\(<ret> to quit\\) \\? quit \\(y/n\\) \\? ");
    ASSERT_TRUE(std::regex_match(console, match, expected)) << console;

    std::vector<std::string> lines = FileLines(ReadWholeFile(path));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], ".device");
    EXPECT_EQ(lines[1], "remote");
    EXPECT_EQ(lines[2], ".button");
    EXPECT_EQ(lines[3], "power");
    size_t at = 4;
    double firstPause = CheckMessageRecord(lines, at);
    double secondPause = CheckMessageRecord(lines, at);
    EXPECT_EQ(at, lines.size());
    EXPECT_NEAR(firstPause, Seconds(starts[0] - modeStart) + MessageEndSeconds,
                PauseToleranceSeconds);
    EXPECT_NEAR(secondPause, NecSilenceMicroseconds() / MicrosecondsPerSecond,
                PauseToleranceSeconds);
    // The listing shows the same pauses as the file.
    EXPECT_EQ(std::stod(match[1]), firstPause);
    EXPECT_EQ(std::stod(match[2]), secondPause);
}

TEST(RecordRawMessages, TwentiethMessageStopsTheRecordingAndWaitsForACommand) {
    TempDir dir;
    std::string path = dir.Path("held.raw");
    StartMachine(path + "\ndev\nheld\n");
    // More single-mark messages than the recorder holds; each silence ends the message before it
    // and then lets the next capture see silence before its own.
    const int messageCount = 22;
    const VirtualTime silence = Microseconds(45000);
    for (int message = 0; message < messageCount; ++message) {
        AppendSceneLight(false, silence);
        AppendSceneLight(true, Microseconds(1000));
    }
    ScheduleSceneKeys((silence + Microseconds(1000)) * messageCount + silence, "\r\ry\r");
    VirtualTime modeStart = 0;
    std::string console = RunRecorder(modeStart);

    std::string received;
    for (int message = 0; message < 20; ++message) {
        received += "1bit ";
    }
    EXPECT_NE(console.find("receiving... " + received + "<key>\n20 messages written\n" +
                           KeyNameQuestion + "quit (y/n) ? "),
              std::string::npos)
        << console;
    // The header, the key record's two lines, and per message its four lines and two durations.
    std::vector<std::string> lines = FileLines(ReadWholeFile(path));
    ASSERT_EQ(lines.size(), 4 + 20 * 6u);
    for (size_t at = 4; at < lines.size(); at += 6) {
        EXPECT_EQ(lines[at], ".pause");
        EXPECT_EQ(lines[at + 3], "1");
        EXPECT_NEAR(SecondsLine(lines[at + 4]), 0.001, DurationToleranceSeconds);
        EXPECT_EQ(lines[at + 5], "0.000000");
    }
}

TEST(RecordRawMessages, CommandKeysListWriteRecordAgainOrDiscard) {
    TempDir dir;
    std::string path = dir.Path("commands.raw");
    StartMachine(path + "\ndev\na\n");
    VirtualTime sceneEnd = 0;
    std::vector<VirtualTime> first = AppendNecMessages(sceneEnd, Microseconds(100000), 1);
    std::vector<VirtualTime> second = AppendNecMessages(sceneEnd, Microseconds(92000), 1);
    // Before any message: Space lists nothing, "w" writes an empty record and records again.
    ScheduleSceneKeys(Microseconds(50000), " ");
    ScheduleSceneKeys(Microseconds(60000), "w");
    // After the first message "z" drops it; after the second Enter writes it. Then an empty key
    // name not confirmed, a name of blanks that is written at once with nothing, and the quit.
    VirtualTime discard = first[0] + Microseconds(100000);
    ScheduleSceneKeys(discard, "z");
    ScheduleSceneKeys(second[0] + Microseconds(100000), "\r\rn\r  \r\r\ry\r");
    VirtualTime modeStart = 0;
    std::string console = RunRecorder(modeStart);

    std::string expected = std::string("filename ? device name ? ") + KeyNameQuestion +
                           CommandHelp + "receiving... \n0 messages\n" + CommandHelp +
                           "0 messages written\n"
                           "receiving... 34bit \n"
                           "receiving... 34bit \n1 messages written\n" +
                           KeyNameQuestion + "quit (y/n) ? " + KeyNameQuestion + CommandHelp +
                           "receiving... \n0 messages written\n" + KeyNameQuestion +
                           "quit (y/n) ? ";
    EXPECT_EQ(console, expected);

    std::vector<std::string> lines = FileLines(ReadWholeFile(path));
    std::vector<std::string> head = {".device", "dev", ".button", "a", ".button", "a"};
    ASSERT_GE(lines.size(), head.size() + 2);
    for (size_t index = 0; index < head.size(); ++index) {
        EXPECT_EQ(lines[index], head[index]);
    }
    size_t at = head.size();
    double pause = CheckMessageRecord(lines, at);
    // The kept message is the second one, whose recording began with the discarding key.
    EXPECT_NEAR(pause, Seconds(second[0] - discard) + MessageEndSeconds, PauseToleranceSeconds);
    ASSERT_EQ(lines.size(), at + 2);
    EXPECT_EQ(lines[at], ".button");
    EXPECT_EQ(lines[at + 1], "  ");
}

struct FileFailure {
    const char* name;
    std::string fileName;
    std::string console;
};

TEST(RecordRawMessages, FileThatCannotBeWrittenIsReportedAndClosed) {
    TempDir dir;
    const FileFailure failures[] = {
        {"empty name", "", "filename ? file error\n"},
        {"missing directory", dir.Path("none/x.raw"), "filename ? file error\n"},
        {"full disk", "/dev/full", "filename ? device name ? file error\n"},
    };
    for (const FileFailure& failure : failures) {
        StartMachine(failure.fileName + "\ndev\nkey\n");
        int descriptors = OpenDescriptorCount();
        RecordRawMessages();
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << failure.name;
        EXPECT_EQ(CapturedConsole(), failure.console) << failure.name;
        StopPlatform();
    }
}

TEST(RecordRawMessages, WriteThatFailsLaterEndsTheModeWithWhatWasWritten) {
    TempDir dir;
    std::string path = dir.Path("limited.raw");
    StartMachine(path + "\ndev\nkey\n");
    VirtualTime sceneEnd = 0;
    std::vector<VirtualTime> starts = AppendNecMessages(sceneEnd, Microseconds(100000), 1);
    ScheduleSceneKeys(starts[0] + Microseconds(100000), "\r");
    // The file may grow to a few lines only, as on a disk that fills up; the header fits.
    const std::string header = ".device\r\ndev\r\n";
    const rlim_t fileLimit = header.size() + 20;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = fileLimit;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int descriptors = OpenDescriptorCount();
    RecordRawMessages();
    int descriptorsAfter = OpenDescriptorCount();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    std::string console = CapturedConsole();
    StopPlatform();

    EXPECT_EQ(descriptorsAfter, descriptors);
    EXPECT_EQ(console, std::string("filename ? device name ? ") + KeyNameQuestion + CommandHelp +
                           "receiving... 34bit \nfile error\n");
    // The key's record did not fit: nothing of it stays, the header does.
    EXPECT_EQ(ReadWholeFile(path), header);
}

}  // namespace

// sny send through the binary on the simulated port, its light read back from RODAZIRO_SIM_TX:
// keys by name in order, each as the keypad sends a press, the statuses, and a terminal left
// alone.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pulse/recorded_light.h"
#include "support/program_run.h"
#include "support/sim_session.h"
#include "support/terminal_settings.h"

namespace {

const std::string PowerBits = "101010010000";
const std::string VolumeUpBits = "010010010000";
const std::string VolumeDownBits = "110010010000";

std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

// A run of sny send that records its light in a scratch folder; the recording is "" when the
// run made none.
struct SendRun {
    ProgramResult result;
    std::string recording;
    bool recorded;
};

SendRun Send(const std::vector<std::string>& arguments, Environment environment = {}) {
    TempDir dir;
    std::string recording = dir.Path("sent.txt");
    environment.push_back({"RODAZIRO_SIM_TX", recording});
    std::vector<std::string> command = {std::string(SNY_BINARY), "send"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    SendRun run{RunCommand(command, "", "", environment), "", false};
    struct stat status {};
    run.recorded = stat(recording.c_str(), &status) == 0;
    if (run.recorded) {
        run.recording = ReadWholeFile(recording);
    }
    return run;
}

std::vector<std::string> Repeated(const std::vector<std::string>& codes, int times) {
    std::vector<std::string> frames;
    for (const std::string& code : codes) {
        frames.insert(frames.end(), static_cast<size_t>(times), code);
    }
    return frames;
}

TEST(SnySend, SendsTheNamedKeysInOrderAsTheKeypadSendsAPress) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> frames;
    } cases[] = {
        {{Example("tv.sny"), "power", "volume up"}, Repeated({PowerBits, VolumeUpBits}, 3)},
        {{Example("tv.sny"), "volume down", "power", "volume down"},
         Repeated({VolumeDownBits, PowerBits, VolumeDownBits}, 3)},
        {{"--count", "1", Example("tv.sny"), "power"}, Repeated({PowerBits}, 1)},
        {{"--count=5", Example("tv.sny"), "volume up", "power"},
         Repeated({VolumeUpBits, PowerBits}, 5)},
        {{Example("tv.sny"), "power", "--count", "100"}, Repeated({PowerBits}, 100)},
        // The name as sny export --to lircd writes it.
        {{Example("tv.sny"), "volume_up"}, Repeated({VolumeUpBits}, 3)},
        {{Example("tv.sny"), "--", "power"}, Repeated({PowerBits}, 3)},
        {{Example("blu-ray.sny"), "play"}, Repeated({"01011000101101000111"}, 3)},
        {{Example("av-receiver.sny"), "power"}, Repeated({"101010000001100"}, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        SendRun run = Send(c.arguments);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(RecordedFrameBits(run.recording), c.frames);
    }
}

// Every frame starts 45 ms after the one before, late only by the polls that find its first
// moment; the next key's frames follow on the same raster.
TEST(SnySend, FramesFollowEachOtherOnTheFortyFiveMillisecondRaster) {
    SendRun run =
        Send({Example("tv.sny"), "power", "volume up"}, {{"RODAZIRO_SIM_ACCESS_NS", "200"}});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::vector<RecordedFrame> frames = RecordedFrames(run.recording);
    ASSERT_EQ(frames.size(), 6u) << run.recording;
    for (size_t frame = 1; frame < frames.size(); ++frame) {
        long spacing = frames[frame].start - frames[frame - 1].start;
        EXPECT_GE(spacing, 45000) << "frame " << frame + 1;
        EXPECT_LE(spacing, 45003) << "frame " << frame + 1;
    }
}

// The same light as the program's keypad sends for the same key: the same logic below both. The
// two count from another phase of the polls, so an edge may differ by the rounding of a poll
// (a few hundredths of a µs at this access cost) to whole microseconds.
TEST(SnySend, RecordsTheLightTheKeypadRecordsForTheKey) {
    const Environment quickPolls = {{"RODAZIRO_SIM_ACCESS_NS", "10"}};
    TempDir dir;
    std::string keypad = dir.Path("keypad.txt");
    Environment keypadEnvironment = quickPolls;
    keypadEnvironment.push_back({"RODAZIRO_SIM_TX", keypad});
    ProgramResult run = RunRodaziro({"1", "1", Example("tv.sny")}, "b\r", keypadEnvironment);
    ASSERT_EQ(run.status, 0) << run.err;
    SendRun sent = Send({Example("tv.sny"), "volume up"}, quickPolls);
    ASSERT_EQ(sent.result.status, 0) << sent.result.err;
    std::vector<RecordedFrame> fromKeypad = RecordedFrames(ReadWholeFile(keypad));
    std::vector<RecordedFrame> fromSend = RecordedFrames(sent.recording);
    ASSERT_EQ(fromSend.size(), 3u);
    ASSERT_EQ(fromKeypad.size(), fromSend.size());
    for (size_t frame = 0; frame < fromSend.size(); ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        ASSERT_EQ(fromSend[frame].elements.size(), fromKeypad[frame].elements.size());
        for (size_t element = 0; element < fromSend[frame].elements.size(); ++element) {
            EXPECT_NEAR(fromSend[frame].elements[element], fromKeypad[frame].elements[element], 1)
                << "element " << element + 1;
        }
        EXPECT_NEAR(fromSend[frame].start - fromSend[0].start,
                    fromKeypad[frame].start - fromKeypad[0].start, 1);
    }
}

// Each output level with the wiring it drives: the frames a receiver sees are the key's.
TEST(SnySend, EveryPortAndLevelSendsThroughTheSimulatedCircuit) {
    const struct {
        std::vector<std::string> options;
        const char* wiring;
    } cases[] = {
        {{}, "high"},
        {{"--level", "1"}, "high"},
        {{"--level", "0"}, "low"},
        {{"--level", "2"}, "led"},
        {{"--level", "3"}, "led"},
        {{"--port", "2"}, "high"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {Example("tv.sny"), "power"});
        Environment environment = {{"RODAZIRO_SIM_TX_LEVEL", c.wiring}};
        if (std::string(c.options.empty() ? "" : c.options[0]) == "--port") {
            environment.push_back({"RODAZIRO_COM1", "none"});
        }
        SendRun run = Send(arguments, environment);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(RecordedFrameBits(run.recording), Repeated({PowerBits}, 3)) << run.recording;
    }
    // A level that drives the other wiring makes no frame a receiver takes.
    SendRun wrong = Send({"--level", "0", Example("tv.sny"), "power"});
    EXPECT_EQ(wrong.result.status, 0);
    EXPECT_NE(RecordedFrameBits(wrong.recording), Repeated({PowerBits}, 3));
}

TEST(SnySend, NamesAreMatchedAsTheyAreFirstThenInTheLircdForm) {
    TempDir dir;
    std::string file = dir.Write("names.sny",
                                 "Test remote\r\n"
                                 "000000010000:a b\r\n"    // key 1, line 2
                                 "100000010000:a_b\r\n"    // key 2, line 3
                                 "010000010000:twice\r\n"  // key 3, line 4
                                 "110000010000:twice\r\n"  // key 4, line 5
                                 "001000010000:c.d\r\n"    // key 5, line 6
                                 "101000010000:c/d\r\n");  // key 6, line 7
    const struct {
        std::string name;
        std::string bits;
        std::string warning;  // "" for none
    } cases[] = {
        {"a b", "000000010000", ""},
        {"a_b", "100000010000", ""},  // the exact name wins over the lircd form of "a b"
        {"twice", "010000010000",
         "'twice' names the keys of lines 4, 5 of " + file + "; the first is sent"},
        {"c_d", "001000010000",
         "'c_d' names the keys of lines 6, 7 of " + file + "; the first is sent"},
        {"c.d", "001000010000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendRun run = Send({"--count", "1", file, c.name});
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(RecordedFrameBits(run.recording), std::vector<std::string>{c.bits});
        if (c.warning.empty()) {
            EXPECT_EQ(run.result.err.find("warning"), std::string::npos) << run.result.err;
        } else {
            EXPECT_NE(run.result.err.find("sny: warning: " + c.warning + "\n"), std::string::npos)
                << run.result.err;
        }
    }
}

// Nothing is sent, and nothing recorded, when a name is not in the file: status 2, every unknown
// name said, and the names the file holds.
TEST(SnySend, AnUnknownNameSendsNothingAndListsTheKeys) {
    const std::string tv = Example("tv.sny");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{tv, "power", "nosuchkey"},
                                               {tv, "nosuchkey", "power", "Power"},
                                               {tv, "volume%20up"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        SendRun run = Send(arguments);
        EXPECT_EQ(run.result.status, 2);
        EXPECT_EQ(run.result.out, "");
        EXPECT_FALSE(run.recorded) << run.recording;
        for (size_t index = 1; index < arguments.size(); ++index) {
            bool known = arguments[index] == "power";
            EXPECT_EQ(run.result.err.find("no key '" + arguments[index] + "' in " + tv) !=
                          std::string::npos,
                      !known)
                << run.result.err;
        }
        EXPECT_NE(run.result.err.find(tv + " holds the keys 'power', 'volume up', 'volume down', "
                                           "'mute', 'channel up', 'channel down', '1', "),
                  std::string::npos)
            << run.result.err;
    }
    TempDir dir;
    SendRun empty = Send({dir.Write("empty.sny", "Nothing\r\n"), "power"});
    EXPECT_EQ(empty.result.status, 2);
    EXPECT_NE(empty.result.err.find("empty.sny holds no keys"), std::string::npos);
}

TEST(SnySend, WhatCannotBeSentEndsWithStatusOneAndNothingOnStandardOutput) {
    TempDir dir;
    const std::string tv = Example("tv.sny");
    const struct {
        std::vector<std::string> arguments;
        Environment environment;
        std::string message;
    } cases[] = {
        {{tv, "power"}, {{"RODAZIRO_COM1", "none"}}, "sny: com1 error\n"},
        {{"--port", "3", tv, "power"}, {}, "sny: com3 error\n"},
        {{"--port", "2", tv, "power"}, {{"RODAZIRO_COM2", dir.Path("no-such-tty")}}, "com2 error"},
        {{dir.Path("missing.sny"), "power"}, {}, "missing.sny"},
        {{dir.Write("bad.sny", "Bad\r\n1010:power\r\n"), "power"}, {}, "bad.sny:2: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        SendRun run = Send(c.arguments, c.environment);
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(run.result.out, "");
        EXPECT_NE(run.result.err.find(c.message), std::string::npos) << run.result.err;
        EXPECT_EQ(run.result.err.find("rodaziro:"), std::string::npos) << run.result.err;
        EXPECT_EQ(RecordedFrames(run.recording).size(), 0u);
    }
}

TEST(SnySend, BadSettingsAndARecordingOverTheFileAreRefusedWithStatusTwo) {
    TempDir dir;
    std::string file = dir.Write("tv.sny", ReadWholeFile(Example("tv.sny")));
    ProgramResult clock =
        RunCommand({SNY_BINARY, "send", file, "power"}, "", "", {{"RODAZIRO_CLOCK", "slow"}});
    EXPECT_EQ(clock.status, 2);
    EXPECT_NE(clock.err.find("sny: RODAZIRO_CLOCK must be"), std::string::npos) << clock.err;
    ProgramResult over =
        RunCommand({SNY_BINARY, "send", file, "power"}, "", "", {{"RODAZIRO_SIM_TX", file}});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("would destroy it"), std::string::npos) << over.err;
    EXPECT_EQ(ReadWholeFile(file), ReadWholeFile(Example("tv.sny")));
}

// --verbose names each frame on standard error as RODAZIRO_VERBOSE=1 does, in the program's
// words; without either, sny send says nothing of the frames.
TEST(SnySend, VerboseNamesEveryFrameAsTheProgramDoes) {
    TempDir dir;
    ProgramResult keypad =
        RunRodaziro({"1", "1", Example("tv.sny")}, "ab\r", {{"RODAZIRO_VERBOSE", "1"}});
    ASSERT_EQ(keypad.status, 0);
    std::string programLines;
    for (size_t at = keypad.err.find("rodaziro: sent "); at != std::string::npos;
         at = keypad.err.find("rodaziro: sent ", at + 1)) {
        programLines += "sny: " + keypad.err.substr(at + 10, keypad.err.find('\n', at) - at - 9);
    }
    ASSERT_NE(programLines, "");
    auto sentLines = [](const std::string& err) {
        std::string lines;
        for (size_t at = err.find("sny: sent "); at != std::string::npos;
             at = err.find("sny: sent ", at + 1)) {
            lines += err.substr(at, err.find('\n', at) - at + 1);
        }
        return lines;
    };
    SendRun verbose = Send({"--verbose", Example("tv.sny"), "power", "volume up"});
    EXPECT_EQ(verbose.result.status, 0);
    EXPECT_EQ(sentLines(verbose.result.err), programLines);
    SendRun setting = Send({Example("tv.sny"), "power", "volume up"}, {{"RODAZIRO_VERBOSE", "1"}});
    EXPECT_EQ(sentLines(setting.result.err), programLines);
    SendRun quiet = Send({Example("tv.sny"), "power", "volume up"});
    EXPECT_EQ(sentLines(quiet.result.err), "");
}

// A script on a terminal may send keys in the background: sny send leaves the terminal alone, so
// that it is never stopped for touching it (SIGTTOU) and the user's settings stay as they are.
TEST(SnySend, RunsInTheBackgroundOfATerminalAndLeavesItAlone) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before = TerminalSettingsOf(slave);
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    TempDir dir;
    std::string recording = dir.Path("sent.txt");
    pid_t session = fork();
    if (session == 0) {
        // A session on the terminal whose foreground is its leader: the send is a background job.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        ProgramLaunch launch;
        launch.command = {SNY_BINARY, "send", Example("tv.sny"), "power"};
        launch.environment = {{"RODAZIRO_SIM_TX", recording}};
        launch.in = slave;
        launch.out = slave;
        launch.err = slave;
        launch.ownProcessGroup = true;
        pid_t job = LaunchProgram(launch);
        setpgid(job, job);
        int status = 0;
        waitpid(job, &status, WUNTRACED);
        char report = WIFSTOPPED(status)  ? 'S'
                      : WIFEXITED(status) ? static_cast<char>('0' + WEXITSTATUS(status))
                                          : 'K';
        if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
        }
        ssize_t ignored = write(reports[1], &report, 1);
        (void)ignored;
        _exit(0);
    }
    close(reports[1]);
    pollfd request{reports[0], POLLIN, 0};
    char report = 0;
    bool reported = poll(&request, 1, 10000) == 1 && read(reports[0], &report, 1) == 1;
    waitpid(session, nullptr, 0);
    close(reports[0]);
    EXPECT_TRUE(reported);
    EXPECT_EQ(report, '0') << "S: stopped for touching the terminal";
    termios after = TerminalSettingsOf(slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(RecordedFrameBits(ReadWholeFile(recording)), Repeated({PowerBits}, 3));
    close(master);
    close(slave);
}

}  // namespace

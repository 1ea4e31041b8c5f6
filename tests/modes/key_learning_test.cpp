// Key learning on the simulated machine: a remote control's light as a scene, the operator's
// answers as keys that arrive at their moment, the key-code file on disk.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "common/text_line.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "modes/key_learning.h"
#include "modes/keypad.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

constexpr int SonyFrameMicroseconds = 45000;
constexpr int HeaderMicroseconds = 2400;
constexpr int UnitMicroseconds = 600;
// A receiver module stretches every mark and shortens every space by about this much.
constexpr int ReceiverStretchMicroseconds = 50;

constexpr const char* PowerBits = "101010000001";
constexpr const char* VolumeBits = "010010000001";

// A jitter of a few microseconds that changes from element to element.
int Jitter(int element) {
    return (element * 7) % 9 - 4;
}

// One frame of a held button as the receiver module delivers it, with the silence that fills
// the 45 ms frame.
std::string RemoteFrame(const std::string& digits) {
    std::vector<int> marks = {HeaderMicroseconds};
    for (char digit : digits) {
        marks.push_back(digit == '1' ? 2 * UnitMicroseconds : UnitMicroseconds);
    }
    std::string scene;
    int elapsed = 0;
    int element = 0;
    for (size_t index = 0; index < marks.size(); ++index) {
        if (index > 0) {
            int space = UnitMicroseconds - ReceiverStretchMicroseconds + Jitter(element++);
            scene += "space " + std::to_string(space) + "\n";
            elapsed += space;
        }
        int mark = marks[index] + ReceiverStretchMicroseconds + Jitter(element++);
        scene += "pulse " + std::to_string(mark) + "\n";
        elapsed += mark;
    }
    return scene + "space " + std::to_string(SonyFrameMicroseconds - elapsed) + "\n";
}

std::string HeldButton(const std::string& digits, int frames) {
    std::string scene;
    for (int frame = 0; frame < frames; ++frame) {
        scene += RemoteFrame(digits);
    }
    return scene;
}

std::string Silence(int microseconds) {
    return "space " + std::to_string(microseconds) + "\n";
}

// Silence, then keys typed at that moment (scene escapes such as \r).
std::string KeysAfter(int microseconds, const std::string& keys) {
    return Silence(microseconds) + "key " + keys + "\n";
}

const std::string LeadingSilence = Silence(50000);
const std::string QuitWithCount = KeysAfter(100000, "\\ry\\r");

struct LearningRun {
    std::string console;
    std::string file;
    std::string recording;
};

using AfterLearning = void (*)(const TextLine& fileName);

// Only a mode that returned by itself ends the child with this status: one that read past the
// input it was given ends the program there, with status 0.
constexpr int CompletedStatus = 77;

void LearnAndExit(const TempDir& dir, const PlatformOptions& options, const std::string& path,
                  AfterLearning afterLearning) {
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.bitCount = 12;
    irSettings.receiverMask = 0;     // receiver active high
    irSettings.transmitterMode = 0;  // transmitter active high
    if (!OpenIrPort(1)) {
        std::_Exit(1);
    }
    StartTickClock();
    LearnSonyKeys();
    if (afterLearning != nullptr) {
        TextLine fileName{};
        fileName.length = static_cast<int>(path.size());
        path.copy(fileName.text, path.size());
        afterLearning(fileName);
    }
    CloseIrPort();
    dir.Write("console", CapturedConsole());
    dir.Write("recording", CapturedRecording());
    StopPlatform();
    std::_Exit(CompletedStatus);
}

// typed: the keyboard's text from the start, the file name's answer first; everything that must
// come while the mode receives is in the scene. afterLearning runs on the same machine.
LearningRun LearnTyped(const std::string& typed, const std::string& path, const std::string& scene,
                       AfterLearning afterLearning = nullptr) {
    TempDir dir;
    PlatformOptions options = TestOptions(typed);
    options.sceneFile = dir.Write("scene", scene);
    EXPECT_EXIT(LearnAndExit(dir, options, path, afterLearning),
                testing::ExitedWithCode(CompletedStatus), "")
        << "the mode did not return by itself";
    return {dir.Read("console"), ReadWholeFile(path), dir.Read("recording")};
}

// answers follow the name of a fresh file (device, first key name).
LearningRun Learn(const std::string& answers, const std::string& scene,
                  AfterLearning afterLearning = nullptr) {
    TempDir files;
    std::string path = files.Path("keys.sny");
    return LearnTyped(path + "\n" + answers, path, scene, afterLearning);
}

// The bits of every Sony frame in a recording, in order.
std::vector<std::string> RecordedFrames(const std::string& recording) {
    std::vector<std::string> frames;
    std::regex item("(pulse|space) (\\d+)");
    for (auto match = std::sregex_iterator(recording.begin(), recording.end(), item);
         match != std::sregex_iterator(); ++match) {
        if ((*match)[1] != "pulse") {
            continue;
        }
        int microseconds = std::stoi((*match)[2]);
        if (microseconds > 3 * UnitMicroseconds) {
            frames.emplace_back();
        } else if (!frames.empty()) {
            frames.back() += microseconds > 3 * UnitMicroseconds / 2 ? '1' : '0';
        }
    }
    return frames;
}

const std::string Deviation = "\\((0\\.0\\d\\d)\\)";

TEST(KeyLearning, HeldButtonIsConfirmedAndSavedWithItsDeviations) {
    LearningRun run = Learn("my tv\ntv power: on\n", LeadingSilence + HeldButton(PowerBits, 4) +
                                                         KeysAfter(300000, "\\r") + QuitWithCount);

    std::smatch match;
    std::regex learned("key \\(<ret> to quit\\) \\? receiving\\.\\.\\. " + Deviation + Deviation +
                       "\ngot " + PowerBits +
                       "   a=abort <ret>=save other=retry \\? \n"
                       "saving " +
                       PowerBits + ":tv power: on\n");
    ASSERT_TRUE(std::regex_search(run.console, match, learned)) << run.console;
    // Every element is off by the receiver's stretch and a little jitter.
    for (int group = 1; group <= 2; ++group) {
        double deviation = std::stod(match[group]);
        EXPECT_GE(deviation, (ReceiverStretchMicroseconds - 10.0) / UnitMicroseconds);
        EXPECT_LE(deviation, (ReceiverStretchMicroseconds + 10.0) / UnitMicroseconds);
    }
    EXPECT_NE(run.console.find("key (<ret> to quit) ? quit (y/n) ? 1 keys saved\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.file, std::string("my tv\r\n") + PowerBits + ":tv power: on\r\n");
}

struct FailedAttempt {
    const char* name;
    std::string scene;    // what the receiver sees from the first capture on
    std::string failure;  // pattern of the attempt's line
};

TEST(KeyLearning, FailedAttemptsEndWithTheirReasonAndSaveNothingOnAbort) {
    const FailedAttempt attempts[] = {
        {"single message", LeadingSilence + RemoteFrame(PowerBits) + KeysAfter(2000000, "a"),
         "receiving\\.\\.\\. " + Deviation + " timeout\n"},
        {"two buttons in a row",
         LeadingSilence + RemoteFrame(PowerBits) + RemoteFrame(VolumeBits) + KeysAfter(300000, "a"),
         "receiving\\.\\.\\. " + Deviation + Deviation + " error\n"},
        {"PC key while waiting", KeysAfter(300000, "k") + KeysAfter(300000, "a"),
         "receiving\\.\\.\\. e interupted\n"},
        // A cursor key comes as two characters; neither is taken as the answer.
        {"cursor key while waiting", KeysAfter(300000, "\\x00H") + KeysAfter(300000, "a"),
         "receiving\\.\\.\\. e interupted\n"},
    };
    for (const FailedAttempt& attempt : attempts) {
        LearningRun run = Learn("dev\npower\n", attempt.scene + QuitWithCount);
        // The failure prompt takes the next key, not the one that interrupted: a retry would
        // show "receiving" again.
        std::regex expected("key \\(<ret> to quit\\) \\? " + attempt.failure +
                            "   a=abort other=retry \\? \n"
                            "key \\(<ret> to quit\\) \\? quit \\(y/n\\) \\? 0 keys saved\n$");
        EXPECT_TRUE(std::regex_search(run.console, expected)) << attempt.name << "\n"
                                                              << run.console;
        EXPECT_EQ(run.file, "dev\r\n") << attempt.name;
    }
}

TEST(KeyLearning, EnterRetriesAFailureAndAnyOtherKeyRejectsACode) {
    std::string scene = LeadingSilence + RemoteFrame(PowerBits) + KeysAfter(2000000, "\\r") +
                        Silence(100000) + HeldButton(PowerBits, 3) + KeysAfter(300000, "x") +
                        Silence(100000) + HeldButton(VolumeBits, 3) + KeysAfter(300000, "\\r") +
                        QuitWithCount;
    LearningRun run = Learn("dev\nvolume\n", scene);

    std::regex expected("receiving\\.\\.\\. " + Deviation +
                        " timeout\n   a=abort other=retry \\? \n"
                        "receiving\\.\\.\\. " +
                        Deviation + Deviation + "\ngot " + PowerBits +
                        "   a=abort <ret>=save other=retry \\? \n"
                        "receiving\\.\\.\\. " +
                        Deviation + Deviation + "\ngot " + VolumeBits +
                        "   a=abort <ret>=save other=retry \\? \n"
                        "saving " +
                        VolumeBits + ":volume\n");
    EXPECT_TRUE(std::regex_search(run.console, expected)) << run.console;
    EXPECT_EQ(run.file, std::string("dev\r\n") + VolumeBits + ":volume\r\n");
}

TEST(KeyLearning, AbortAtTheSuccessPromptSavesNothing) {
    LearningRun run = Learn("dev\npower\n", LeadingSilence + HeldButton(PowerBits, 3) +
                                                KeysAfter(300000, "a") + QuitWithCount);
    EXPECT_NE(run.console.find(std::string("got ") + PowerBits +
                               "   a=abort <ret>=save other=retry ? \nkey (<ret> to quit) ? "),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.console.find("saving"), std::string::npos) << run.console;
    EXPECT_EQ(run.file, "dev\r\n");
}

TEST(KeyLearning, QuitQuestionTakesOnlyLowerCaseYOrN) {
    LearningRun run = Learn("dev\n\nY\n\nn\n\nyes\n", "");
    EXPECT_NE(run.console.find("key (<ret> to quit) ? quit (y/n) ? quit (y/n) ? quit (y/n) ? "
                               "key (<ret> to quit) ? quit (y/n) ? 0 keys saved\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.file, "dev\r\n");
}

TEST(KeyLearning, FileThatCannotBeCreatedEndsTheModeAtOnce) {
    const std::string path = "/nonexistent-directory/keys.sny";
    LearningRun run = LearnTyped(path + "\n", path, "");
    EXPECT_NE(run.console.find("file error\n"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("key ("), std::string::npos) << run.console;
}

// The keypad of the same machine sends "b" and then "a" from the file just learned.
void PressKeysOfLearnedFile(const TextLine& fileName) {
    VirtualTime now = MachineTime();
    ScheduleSceneKeys(now + Microseconds(1000000), "b");
    ScheduleSceneKeys(now + Microseconds(2000000), "a");
    ScheduleSceneKeys(now + Microseconds(3000000), "\r");
    RunKeypad(0, fileName, 3);
}

TEST(KeyLearning, LearnedFileDrivesTheKeypad) {
    std::string scene = LeadingSilence + HeldButton(PowerBits, 3) + KeysAfter(300000, "\\r") +
                        KeysAfter(100000, "volume\\r") + Silence(100000) +
                        HeldButton(VolumeBits, 3) + KeysAfter(300000, "\\r") + QuitWithCount;
    LearningRun run = Learn("dev\npower\n", scene, PressKeysOfLearnedFile);

    EXPECT_EQ(run.file,
              std::string("dev\r\n") + PowerBits + ":power\r\n" + VolumeBits + ":volume\r\n");
    std::vector<std::string> expected = {VolumeBits, VolumeBits, VolumeBits,
                                         PowerBits,  PowerBits,  PowerBits};
    EXPECT_EQ(RecordedFrames(run.recording), expected) << run.console;
}

}  // namespace

// Menu entry 6 of the program itself reaches key learning. The remote is pressed well after
// the start-up has measured the system timing.
TEST(KeyLearning, MenuEntrySixLearnsIntoAFile) {
    TempDir dir;
    std::string path = dir.Path("keys.sny");
    std::string scene = Silence(3000000) + HeldButton(PowerBits, 3) + KeysAfter(300000, "\\r") +
                        QuitWithCount + KeysAfter(100000, "0\\r");
    ProgramResult result = RunRodaziro({}, "1\r1\r1\r12\r6\r" + path + "\rdev\rpower\r",
                                       {{"RODAZIRO_SIM_RX", dir.Write("scene", scene)}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(std::string("saving ") + PowerBits + ":power\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("1 keys saved\n"), std::string::npos) << result.out;
    EXPECT_EQ(ReadWholeFile(path), std::string("dev\r\n") + PowerBits + ":power\r\n");
}

namespace {

struct EarlierFile {
    const char* what;
    void (*arrange)(const TempDir& dir);  // what stands under keys.sny before the learning
    void (*check)(const TempDir& dir);    // what stands beside it after
    bool keptAside;                       // a line says the earlier one is kept as keys.sny~
};

const std::string EarlierKeys = std::string("old tv\r\n") + VolumeBits + ":volume\r\n";

std::string LinkTarget(const std::string& path) {
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? "" : std::string(target, static_cast<size_t>(length));
}

// Learning into a name that holds something keeps it, moved aside whole, and writes only a new
// file of its own: never through a link planted under the name.
TEST(KeyLearning, WhatWasThereIsKeptAsTheNameWithATildeAndNoLinkIsFollowed) {
    const EarlierFile cases[] = {
        {"nothing", [](const TempDir&) {},
         [](const TempDir& dir) {
             EXPECT_FALSE(
                 std::filesystem::exists(std::filesystem::symlink_status(dir.Path("keys.sny~"))));
         },
         false},
        {"an earlier file",
         [](const TempDir& dir) {
             dir.Write("keys.sny", EarlierKeys);
             chmod(dir.Path("keys.sny").c_str(), 0664);
         },
         [](const TempDir& dir) {
             EXPECT_EQ(dir.Read("keys.sny~"), EarlierKeys);
             struct stat status {};
             ASSERT_EQ(stat(dir.Path("keys.sny").c_str(), &status), 0);
             EXPECT_EQ(status.st_mode & 0777, 0664u)
                 << "the earlier file's permissions, whatever the umask";
         },
         true},
        {"an earlier file and an older one",
         [](const TempDir& dir) {
             dir.Write("keys.sny", EarlierKeys);
             dir.Write("keys.sny~", "older\r\n");
         },
         [](const TempDir& dir) { EXPECT_EQ(dir.Read("keys.sny~"), EarlierKeys); }, true},
        {"a planted link to another file",
         [](const TempDir& dir) {
             dir.Write("precious", "not a key-code file\n");
             ASSERT_EQ(symlink(dir.Path("precious").c_str(), dir.Path("keys.sny").c_str()), 0);
         },
         [](const TempDir& dir) {
             EXPECT_EQ(dir.Read("precious"), "not a key-code file\n");
             EXPECT_EQ(LinkTarget(dir.Path("keys.sny~")), dir.Path("precious"));
         },
         true},
        {"a planted link that leads nowhere",
         [](const TempDir& dir) {
             ASSERT_EQ(symlink(dir.Path("absent").c_str(), dir.Path("keys.sny").c_str()), 0);
         },
         [](const TempDir& dir) {
             EXPECT_FALSE(std::filesystem::exists(dir.Path("absent")));
             EXPECT_EQ(LinkTarget(dir.Path("keys.sny~")), dir.Path("absent"));
         },
         true},
    };
    const std::string scene = Silence(3000000) + HeldButton(PowerBits, 3) +
                              KeysAfter(300000, "\\r") + QuitWithCount + KeysAfter(100000, "0\\r");
    for (const EarlierFile& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.arrange(dir);
        std::string path = dir.Path("keys.sny");
        ProgramResult result = RunRodaziro({}, "1\r1\r1\r12\r6\r" + path + "\rdev\rpower\r",
                                           {{"RODAZIRO_SIM_RX", dir.Write("scene", scene)}});
        EXPECT_EQ(result.status, 0) << result.err;
        // The dialogue is the one of a fresh file.
        EXPECT_NE(result.out.find("filename ? device ? "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("1 keys saved\n"), std::string::npos) << result.out;
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << "a file of its own, no link";
        EXPECT_EQ(ReadWholeFile(path), std::string("dev\r\n") + PowerBits + ":power\r\n");
        std::string kept = "rodaziro: the earlier '" + path + "' is kept as '" + path + "~'\n";
        EXPECT_EQ(result.err.find(kept) != std::string::npos, c.keptAside) << result.err;
        c.check(dir);
    }
}

TEST(KeyLearning, ANameThatCannotBeKeptAsideIsAFileErrorAndChangesNothing) {
    const struct {
        const char* what;
        void (*arrange)(const TempDir& dir);
        const char* reason;
    } cases[] = {
        {"a directory",
         [](const TempDir& dir) { std::filesystem::create_directory(dir.Path("keys.sny")); },
         "Is a directory"},
        {"an older one that is a folder with a file in it",
         [](const TempDir& dir) {
             dir.Write("keys.sny", EarlierKeys);
             std::filesystem::create_directory(dir.Path("keys.sny~"));
             dir.Write("keys.sny~/inside", "x");
         },
         "keeping the earlier file as"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.arrange(dir);
        std::string path = dir.Path("keys.sny");
        bool wasFile = std::filesystem::is_regular_file(path);
        ProgramResult result = RunRodaziro({}, "1\r1\r1\r12\r6\r" + path + "\r0\r");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("filename ? file error\n"), std::string::npos) << result.out;
        EXPECT_NE(result.err.find("cannot create '" + path + "': " + c.reason), std::string::npos)
            << result.err;
        if (wasFile) {
            EXPECT_EQ(ReadWholeFile(path), EarlierKeys);
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(path));
        }
    }
}

}  // namespace

// The receiver's scene file: the pulse/space text of the Linux IR tools, with key items; a bad
// line stops the start and is named by file and line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/io_ports.h"
#include "platform/keyboard.h"
#include "platform/sim_port/scene_text.h"
#include "support/com1_registers.h"
#include "support/sim_session.h"

namespace {

constexpr uint8_t ClearToSend = 0x10;

void AdvanceTo(VirtualTime time) {
    ASSERT_LE(MachineTime(), time);
    AdvanceMachineTime(time - MachineTime());
}

bool LightAt(VirtualTime time) {
    AdvanceTo(time);
    return (ReadPort(com1::ModemStatus) & ClearToSend) != 0;
}

PlatformOptions SceneOptions(const std::string& path) {
    PlatformOptions options = TestOptions();
    options.accessCost = 1;
    options.sceneFile = path;
    return options;
}

TEST(Scene, EveryItemFormGivesTheLightItDescribes) {
    TempDir dir;
    std::string path = dir.Write("scene.txt",
                                 "# a remote control\n"
                                 "\n"
                                 "   \t\n"
                                 "pulse 100\n"
                                 "+50\n"
                                 "space 200 # between\r\n"
                                 "-100\n"
                                 "carrier 38000\n"
                                 "  pulse\t10  \n"
                                 "space 5");  // no line end at the end of the file
    StartTestPlatform(SceneOptions(path));
    // Light 0-150 us (items of one kind add up), dark 150-450, light 450-460, dark after.
    const struct {
        int64_t microseconds;
        bool light;
    } moments[] = {{0, true},   {149, true}, {150, false}, {449, false},
                   {450, true}, {459, true}, {460, false}, {10000, false}};
    for (const auto& moment : moments) {
        EXPECT_EQ(LightAt(Microseconds(moment.microseconds)), moment.light)
            << moment.microseconds << " us";
    }
    StopPlatform();
}

TEST(Scene, BadLineStopsTheStartNamingFileAndLine) {
    const char* badLines[] = {
        "pulse",     "pulse 0",     "pulse 100000001", "pulse -5", "space abc",
        "space 1.5", "pulse 10 20", "blink 5",         "pulse10",  "carrier",
        "+",         "key",         "key \\q",         "key \\x4", "key a\\",
    };
    for (const char* bad : badLines) {
        TempDir dir;
        std::string path = dir.Write("bad.txt", std::string("pulse 100\n# fine\n") + bad + "\n");
        PlatformOptions options = SceneOptions(path);
        std::string error;
        static char name[] = "rodaziro";
        static char* arguments[] = {name, nullptr};
        EXPECT_FALSE(StartPlatform(options, 1, arguments, error)) << bad;
        EXPECT_EQ(error.rfind(path + ":3: ", 0), 0u) << bad << " -> " << error;
        StopPlatform();
    }
}

bool Never() {
    return false;
}

// What a scene file's light items come to, as "+N"/"-N" words, or the error.
std::string LightOf(const std::string& path, const std::function<bool()>& interrupted) {
    std::string light;
    std::string error;
    auto take = [&light](const SceneItem& item) {
        if (item.kind != SceneItemKind::Keys) {
            light += (light.empty() ? "" : " ") +
                     std::string(item.kind == SceneItemKind::Pulse ? "+" : "-") +
                     std::to_string(item.microseconds);
        }
    };
    if (!ReadSceneText(path, take, error, interrupted)) {
        return "error: " + error;
    }
    return light;
}

std::string LightOfText(const std::string& text) {
    TempDir dir;
    return LightOf(dir.Write("scene.txt", text), Never);
}

TEST(Scene, ReadsWhatIrCtlAndMode2Write) {
    const struct {
        const char* text;
        const char* light;
    } cases[] = {
        // ir-ctl -r today: a message a line, the receiver's timeout as its last space.
        {"+2400 -600 +1200 -600 +600 -16000\n", "+2400 -600 +1200 -600 +600 -16000"},
        // Older ir-ctl -r: the message ends with its pulse, the comment gives the silence.
        {"+2400 -600 +600 # timeout 16000\n+2400\n", "+2400 -600 +600 -16000 +2400"},
        // With a carrier report.
        {"+2400 -600 +600 # carrier 38000Hz, timeout 16000\n+5\n", "+2400 -600 +600 -16000 +5"},
        // Both at once: the silence is there once, from the -N alone.
        {"+2400 -600 -16000 # timeout 16000\n", "+2400 -600 -16000"},
        // mode2 and ir-ctl --mode2: a timeout line is the silence it measured.
        {"pulse 2400\nspace 600\npulse 600\ntimeout 12000\npulse 2400\n",
         "+2400 -600 +600 -12000 +2400"},
        // Pairs on one line, as ir-ctl --send takes them; a carrier among them.
        {"carrier 40000 pulse 2400 space 600\tpulse 1200 +600 - 700\n",
         "+2400 -600 +1200 +600 -700"},
        // A comment ends the line's items, wherever it starts; one that is no timeout is only that.
        {"+100 -200 # +300 -400\n#timeout 5\n+5 # timeout x\n", "+100 -200 +5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LightOfText(c.text), c.light) << c.text;
    }
}

TEST(Scene, BadItemOfSeveralIsNamedByNumber) {
    const struct {
        const char* line;
        const char* where;
    } cases[] = {
        {"+100 -abc +100", ":2: item 2: "},  {"pulse 100 space 5 pulse", ":2: item 3: "},
        {"+100 -200 blink", ":2: item 3: "}, {"+100 -200 300", ":2: item 3: "},
        {"timeout 0 +5", ":2: item 1: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir.Write("bad.txt", std::string("+1\n") + c.line + "\n");
        EXPECT_EQ(LightOf(path, Never).rfind("error: " + path + c.where, 0), 0u)
            << c.line << " -> " << LightOf(path, Never);
    }
}

// The error a start with this scene stops with, "" when it starts.
std::string StartError(const std::string& path) {
    std::string error;
    static char name[] = "rodaziro";
    static char* arguments[] = {name, nullptr};
    StartPlatform(SceneOptions(path), 1, arguments, error);
    StopPlatform();
    return error;
}

TEST(Scene, UnreadableSceneIsAnErrorNamingTheFile) {
    TempDir dir;
    // A directory opens but cannot be read; /proc/self/mem opens and fails its first read.
    std::string paths[] = {dir.Path(""), "/proc/self/mem"};
    for (const std::string& path : paths) {
        std::string error = StartError(path);
        EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << path << ": " << error;
    }
}

TEST(Scene, OverlongLineIsRefusedNamingTheLimit) {
    TempDir dir;
    std::string path =
        dir.Write("long.txt", "+100\n" + std::string(MaxSceneLineCharacters + 1, '1') + "\n-100\n");
    EXPECT_EQ(StartError(path), path + ":2: line longer than " +
                                    std::to_string(MaxSceneLineCharacters) + " characters");
}

TEST(Scene, SignalEndsTheReadingOfAnEndlessScene) {
    // /dev/zero is one endless line; the reader asks before every read, so a signal that comes
    // while it reads stops it there, before the line limit would.
    constexpr int ReadsBeforeTheSignal = 3;
    int asked = 0;
    std::string result = LightOf("/dev/zero", [&asked] { return ++asked > ReadsBeforeTheSignal; });
    EXPECT_NE(result.find("interrupted"), std::string::npos) << result;
    EXPECT_EQ(asked, ReadsBeforeTheSignal + 1);
}

TEST(Scene, BadValueIsQuotedShort) {
    std::string huge(100000, '7');
    const struct {
        std::string line;
        size_t quotedLength;
    } cases[] = {{"pulse " + huge + "x", huge.size() + 1},
                 {"+" + huge, huge.size()},
                 {"blink" + huge, huge.size() + 5},
                 {"carrier x" + huge, huge.size() + 1}};
    for (const auto& c : cases) {
        TempDir dir;
        std::string result = StartError(dir.Write("scene.txt", c.line + "\n"));
        EXPECT_NE(result, "");
        EXPECT_LT(result.size(), 300u) << result.substr(0, 300);
        EXPECT_NE(result.find("' (" + std::to_string(c.quotedLength) + " characters)"),
                  std::string::npos)
            << result;
    }
}

TEST(Scene, LargestDurationIsAccepted) {
    TempDir dir;
    StartTestPlatform(SceneOptions(dir.Write("long.txt", "space 100000000\npulse 1\n")));
    EXPECT_FALSE(LightAt(Microseconds(99999999)));
    EXPECT_TRUE(LightAt(Microseconds(100000000)));
    StopPlatform();
}

TEST(Scene, MissingFileIsNamed) {
    TempDir dir;
    std::string path = dir.Path("absent.txt");
    std::string error;
    static char name[] = "rodaziro";
    static char* arguments[] = {name, nullptr};
    EXPECT_FALSE(StartPlatform(SceneOptions(path), 1, arguments, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(Scene, KeyItemsTypeTheirTextAtTheirMoment) {
    TempDir dir;
    std::string path = dir.Write("keys.txt",
                                 "space 1000\n"
                                 "key ab\\r\n"
                                 "pulse 10\n"
                                 "key #x\\s\\x41\\t\\\\\\n\n");
    StartTestPlatform(SceneOptions(path));
    AdvanceTo(Microseconds(999));
    EXPECT_FALSE(KeyAvailable());
    AdvanceTo(Microseconds(1000));
    EXPECT_TRUE(KeyAvailable());
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 'b');
    EXPECT_EQ(ReadKey(), '\r');
    EXPECT_FALSE(KeyAvailable());
    AdvanceTo(Microseconds(1010));
    // The text runs to the end of the line: a # in it is typed, not a comment.
    for (char expected : std::string("#x A\t\\")) {
        ASSERT_TRUE(KeyAvailable());
        EXPECT_EQ(ReadKey(), expected);
    }
    EXPECT_EQ(ReadKey(), 13);  // \n, and input that is not a terminal takes LF as Enter
    StopPlatform();
}

// A scene of many pieces of the file: pulses and spaces of every form, comments and keys among
// them, so that the lines cross the pieces it is read in.
std::string LongSceneText() {
    std::string text;
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    for (int line = 0; line < 40000; ++line) {
        switch (next(6)) {
            case 0:
                text += "+" + std::to_string(100 + next(900)) + " -" +
                        std::to_string(100 + next(900)) + "\n";
                break;
            case 1:
                text += "# a comment\n";
                break;
            case 2:
                text += "key k\n";
                break;
            case 3:
                text += "space " + std::to_string(1 + next(2000)) + "\n";
                break;
            default:
                text += "pulse " + std::to_string(1 + next(2000)) + "\n";
                break;
        }
    }
    return text;
}

struct LightSpan {
    VirtualTime begin;
    VirtualTime end;
    bool light;
};

// The light of a scene file by the reader alone, read whole.
std::vector<LightSpan> SpansOf(const std::string& path) {
    std::vector<LightSpan> spans;
    VirtualTime time = 0;
    std::string error;
    auto take = [&](const SceneItem& item) {
        if (item.kind != SceneItemKind::Keys) {
            VirtualTime end = time + Microseconds(item.microseconds);
            spans.push_back({time, end, item.kind == SceneItemKind::Pulse});
            time = end;
        }
    };
    EXPECT_TRUE(ReadSceneText(path, take, error, Never)) << error;
    return spans;
}

// Every span's first and last moment, and the light appended after the file's end.
void ExpectSpansPlay(const std::vector<LightSpan>& spans, VirtualTime fileEnd) {
    for (const LightSpan& span : spans) {
        ASSERT_EQ(LightAt(span.begin), span.light) << static_cast<double>(span.begin);
        ASSERT_EQ(LightAt(span.end - 1), span.light) << static_cast<double>(span.end);
    }
    EXPECT_TRUE(LightAt(fileEnd));
    EXPECT_TRUE(LightAt(fileEnd + Microseconds(99)));
    EXPECT_FALSE(LightAt(fileEnd + Microseconds(100)));
}

TEST(Scene, SceneLongerThanAPieceOfTheFilePlaysAsTheWholeFile) {
    TempDir dir;
    std::string text = LongSceneText();
    ASSERT_GT(text.size(), 4u * 65536u);  // several pieces
    std::string path = dir.Write("long.txt", text);
    std::vector<LightSpan> spans = SpansOf(path);
    StartTestPlatform(SceneOptions(path));
    AppendSceneLight(true, Microseconds(100));
    ExpectSpansPlay(spans, spans.back().end);
    StopPlatform();
}

// A file changed after the check before the start plays as it now is up to where it stops
// matching, and dark from there to the end that was checked; light appended after that end
// still plays.
TEST(Scene, SceneFileChangedAfterTheCheckGoesDarkWhereItStops) {
    const struct {
        const char* change;
        bool bad;  // written over a line in place, else the file cut there
    } changes[] = {{"cut at a line's end", false}, {"bad text written over a line", true}};
    for (const auto& change : changes) {
        TempDir dir;
        std::string text = LongSceneText();
        std::string path = dir.Write("changed.txt", text);
        VirtualTime fileEnd = SpansOf(path).back().end;
        // After a pulse, so that the darkness from there shows.
        size_t cut = text.find('\n', text.find("\npulse ", text.size() / 2) + 1) + 1;
        std::string kept = text.substr(0, cut);
        std::vector<LightSpan> spans = SpansOf(dir.Write("kept.txt", kept));
        spans.push_back({spans.back().end, fileEnd, false});

        StartTestPlatform(SceneOptions(path));
        AppendSceneLight(true, Microseconds(100));
        if (change.bad) {
            FILE* file = std::fopen(path.c_str(), "r+");
            ASSERT_NE(file, nullptr);
            std::fseek(file, static_cast<long>(cut), SEEK_SET);
            std::fputs("blink", file);
            std::fclose(file);
        } else {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
        }
        ExpectSpansPlay(spans, fileEnd);
        StopPlatform();
        if (HasFatalFailure()) {
            ADD_FAILURE() << change.change;
            return;
        }
    }
}

// A scene file that types far more than it may hold: its keys are read as they are due, as its
// light is, and come at their moments, the file's before keys scheduled for the same moment.
TEST(Scene, KeysOfALongSceneFileComeAtTheirMomentsWithoutBeingHeld) {
    constexpr int Presses = 100000;
    TempDir dir;
    std::string text;
    for (int press = 0; press < Presses; ++press) {
        text += press % 2 == 0 ? "key ab\n" : "key c\n";
        text += "pulse 100\nspace " + std::to_string(100 + press % 7) + "\n";
    }
    std::string path = dir.Write("keys.txt", text);
    // The moments and keys the reader alone finds in the file.
    std::vector<std::pair<VirtualTime, char>> expected;
    VirtualTime time = 0;
    std::string error;
    ASSERT_TRUE(ReadSceneText(
        path,
        [&](const SceneItem& item) {
            if (item.kind == SceneItemKind::Keys) {
                for (char key : item.keys) {
                    expected.push_back({time, key});
                }
            } else {
                time += Microseconds(item.microseconds);
            }
        },
        error, Never))
        << error;
    ASSERT_EQ(expected.size(), 3u * Presses / 2);
    StartTestPlatform(SceneOptions(path));
    const size_t scheduledAt = expected.size() / 2;
    ScheduleSceneKeys(expected[scheduledAt].first, "XY");
    expected.insert(expected.begin() + static_cast<long>(scheduledAt) + 2,
                    {{expected[scheduledAt].first, 'X'}, {expected[scheduledAt].first, 'Y'}});
    size_t mostHeld = 0;
    for (size_t index = 0; index < expected.size(); ++index) {
        const auto& [moment, key] = expected[index];
        mostHeld = std::max(mostHeld, SceneKeysHeld());
        if (MachineTime() < moment) {
            AdvanceTo(moment - Microseconds(1));
            ASSERT_FALSE(KeyAvailable()) << "key " << index << " came early";
            AdvanceTo(moment);
        }
        ASSERT_TRUE(KeyAvailable()) << "key " << index;
        ASSERT_EQ(ReadKey(), key) << "key " << index;
    }
    EXPECT_EQ(SceneKeysHeld(), 0u);
    StopPlatform();
    // At most the keys of one piece of the file are held, never the file's.
    EXPECT_LT(mostHeld, 65536u);
    EXPECT_LT(mostHeld, expected.size() / 10);
}

// A writer that fills a FIFO with text, again and again until the reader goes, or once.
class FifoWriter {
  public:
    FifoWriter(const std::string& path, const std::string& text, bool endless)
        : writer([path, text, endless] {
              int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
              do {
                  if (write(fd, text.data(), text.size()) < 0) {
                      break;  // the reader has gone: EPIPE
                  }
              } while (endless);
              close(fd);
          }) {}
    ~FifoWriter() { writer.join(); }

  private:
    std::thread writer;
};

TEST(Scene, AFifoSceneIsHeldWholeUpToItsNamedLimit) {
    TempDir dir;
    std::string fifo = dir.Path("scene.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    {
        // As <(yes '+600 -600') would give it: without an end.
        std::string lines;
        for (int line = 0; line < 400; ++line) {
            lines += "+600 -600\n";
        }
        FifoWriter endless(fifo, lines, true);
        error = StartError(fifo);
    }
    EXPECT_EQ(error, "the scene '" + fifo +
                         "' is no regular file (a pipe, a FIFO), so it is held whole before the "
                         "start, and it has more than 100000 pulses, spaces and typed keys: write "
                         "it to a file and name that");
    {
        FifoWriter once(fifo, "space 1000\nkey ab\npulse 10\n", false);
        StartTestPlatform(SceneOptions(fifo));
    }
    EXPECT_FALSE(LightAt(Microseconds(999)));
    EXPECT_TRUE(LightAt(Microseconds(1000)));
    ASSERT_TRUE(KeyAvailable());
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 'b');
    EXPECT_FALSE(LightAt(Microseconds(1010)));
    StopPlatform();
}

}  // namespace

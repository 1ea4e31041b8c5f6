// The Sony echo on the simulated machine: a remote control's light as a scene, keys typed at
// their moment, the console and the transmitter's recording checked against the Sony format.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "modes/sony_echo.h"
#include "pulse/recorded_light.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

constexpr int FrameMicroseconds = 45000;
constexpr int HeaderMicroseconds = 2400;
constexpr int UnitMicroseconds = 600;
// A receiver module stretches every mark and shortens every space by about this much.
constexpr int ReceiverStretchMicroseconds = 50;

constexpr const char* PowerBits = "101010000001";
constexpr const char* VolumeBits = "010010000001";
constexpr const char* ZeroBits = "000000000000";
constexpr const char* FifteenBits = "110100111000101";

const std::string Legend =
    "format: message_bits (rel. timing deviation)\n"
    "        (d.ddd)=wrong timing   e=error   .=timeout\n"
    "transmit last message: <spc>=3*tx 1=1*tx .. 9=9*tx\n"
    "q=quit\n";

// What falls on the receiver, in microseconds, and the keys typed meanwhile (scene text).
class RemoteScene {
  public:
    void Silence(int microseconds) {
        text += "space " + std::to_string(microseconds) + "\n";
        elapsed += microseconds;
    }

    // Keys in the scene's escapes (\s for a space), typed after a pause.
    void Keys(int pauseMicroseconds, const std::string& keys) {
        Silence(pauseMicroseconds);
        text += "key " + keys + "\n";
    }

    // One 45 ms frame of a held button, as a receiver module delivers it, with a jitter of a few
    // microseconds that changes from element to element.
    void Frame(const std::string& digits) {
        std::vector<int> nominal = {HeaderMicroseconds};
        for (char digit : digits) {
            nominal.push_back(UnitMicroseconds);
            nominal.push_back(digit == '1' ? 2 * UnitMicroseconds : UnitMicroseconds);
        }
        int frameTime = 0;
        int worst = 0;
        for (size_t index = 0; index < nominal.size(); ++index) {
            bool mark = index % 2 == 0;
            int jitter = (jitterStep++ * 7) % 9 - 4;
            int actual = nominal[index] +
                         (mark ? ReceiverStretchMicroseconds : -ReceiverStretchMicroseconds) +
                         jitter;
            text += (mark ? "pulse " : "space ") + std::to_string(actual) + "\n";
            worst = std::max(worst, std::abs(actual - nominal[index]));
            frameTime += actual;
        }
        elapsed += frameTime;
        ownDeviations.push_back(static_cast<double>(worst) / UnitMicroseconds);
        Silence(FrameMicroseconds - frameTime);
    }

    void HeldButton(const std::string& digits, int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            Frame(digits);
        }
    }

    std::string text;
    long elapsed = 0;
    std::vector<double> ownDeviations;  // of every frame, in order

  private:
    int jitterStep = 0;
};

struct EchoRun {
    std::string console;  // what the mode wrote after its legend
    std::string recording;
};

// Runs the mode on a 12-bit set-up with a receiver active high; the level is the transmitter
// level the operator enters.
EchoRun RunEcho(const RemoteScene& scene, int level = 1,
                TransmitterWiring wiring = TransmitterWiring::High) {
    TempDir dir;
    PlatformOptions options = TestOptions();
    options.sceneFile = dir.Write("scene", scene.text);
    options.transmitterWiring = wiring;
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.bitCount = 12;
    irSettings.receiverMask = 0;
    irSettings.transmitterMode = static_cast<uint8_t>(level ^ 1);
    EXPECT_TRUE(OpenIrPort(1));
    StartTickClock();
    EchoSonyMessages();
    CloseIrPort();
    EchoRun run{CapturedConsole(), CapturedRecording()};
    StopPlatform();
    EXPECT_EQ(run.console.substr(0, Legend.size()), Legend);
    run.console.erase(0, std::min(run.console.size(), Legend.size()));
    return run;
}

const std::string Deviation = "\\(0\\.\\d\\d\\d\\)";

std::string Escaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

std::vector<double> ShownDeviations(const std::string& console) {
    std::vector<double> deviations;
    std::regex shown("\\((0\\.\\d\\d\\d)\\)");
    for (auto match = std::sregex_iterator(console.begin(), console.end(), shown);
         match != std::sregex_iterator(); ++match) {
        deviations.push_back(std::stod((*match)[1]));
    }
    return deviations;
}

// The bits of a recorded frame, each mark read against the 1.5-unit threshold.
std::string BitsOf(const RecordedFrame& frame) {
    std::string bits;
    for (size_t index = 2; index < frame.elements.size(); index += 2) {
        bits += frame.elements[index] > 3 * UnitMicroseconds / 2 ? '1' : '0';
    }
    return bits;
}

TEST(SonyEcho, NewCodesOnTheirOwnLinesAndEveryRepeatWithItsDeviation) {
    RemoteScene scene;
    scene.Silence(50000);
    scene.HeldButton(PowerBits, 4);
    scene.Silence(1200000);
    scene.HeldButton(VolumeBits, 3);
    scene.Frame(FifteenBits);
    scene.HeldButton(PowerBits, 2);
    scene.Keys(2500000, "q");
    EchoRun run = RunEcho(scene);

    std::regex expected("\n" + std::string(PowerBits) + "(" + Deviation + "){4}\\.\n" + VolumeBits +
                        "(" + Deviation + "){3}\\(d\\.ddd\\)\n" + PowerBits + "(" + Deviation +
                        "){2}\\.\\.e\n");
    EXPECT_TRUE(std::regex_match(run.console, expected)) << run.console;

    // Every shown deviation is the signal's own, within 0.01; the 15-bit frame shows none.
    std::vector<double> own = scene.ownDeviations;
    own.erase(own.begin() + 7);
    std::vector<double> shown = ShownDeviations(run.console);
    ASSERT_EQ(shown.size(), own.size()) << run.console;
    for (size_t index = 0; index < shown.size(); ++index) {
        EXPECT_NEAR(shown[index], own[index], 0.01) << "message " << index + 1;
    }
    EXPECT_EQ(run.recording, "");
}

TEST(SonyEcho, AllZeroCodeShowsItsBitsOnlyAfterAnotherCode) {
    RemoteScene scene;
    scene.Silence(50000);
    scene.Frame(ZeroBits);
    scene.Silence(100000);
    scene.Frame(PowerBits);
    scene.Silence(100000);
    scene.Frame(ZeroBits);
    scene.Keys(100000, "q");
    EchoRun run = RunEcho(scene);
    std::regex expected(Deviation + "\n" + PowerBits + Deviation + "\n" + ZeroBits + Deviation +
                        "e\n");
    EXPECT_TRUE(std::regex_match(run.console, expected)) << run.console;
}

struct KeyCase {
    const char* keys;  // scene escapes
    int transmissions;
};

// A key ends the capture that waits ("e"), then acts: the last good code is sent that many
// times, one "T" each, and a q ends the mode.
TEST(SonyEcho, KeysSendTheLastGoodCodeThatManyTimes) {
    const KeyCase cases[] = {
        {"\\s", 3}, {"1", 1}, {"5", 5}, {"9", 9}, {"0", 0}, {"Q", 0}, {"x", 0}, {"\\x00H", 0},
    };
    for (const KeyCase& test : cases) {
        SCOPED_TRACE(std::string("key ") + test.keys);
        RemoteScene scene;
        scene.Silence(50000);
        scene.Frame(PowerBits);
        scene.Keys(200000, test.keys);
        scene.Keys(900000, "q");
        EchoRun run = RunEcho(scene);
        std::regex expected("\n" + std::string(PowerBits) + Deviation + "e" +
                            std::string(static_cast<size_t>(test.transmissions), 'T') + "e\n");
        EXPECT_TRUE(std::regex_match(run.console, expected)) << run.console;
        std::vector<RecordedFrame> frames = RecordedFrames(run.recording);
        ASSERT_EQ(frames.size(), static_cast<size_t>(test.transmissions)) << run.recording;
        for (const RecordedFrame& frame : frames) {
            EXPECT_EQ(BitsOf(frame), PowerBits);
        }
    }
}

TEST(SonyEcho, QuitWhileIdleAndCapitalQDoesNothing) {
    RemoteScene scene;
    scene.Keys(300000, "Q");
    scene.Keys(300000, "q");
    EchoRun run = RunEcho(scene);
    EXPECT_EQ(run.console, "ee\n");
    EXPECT_EQ(run.recording, "");
}

TEST(SonyEcho, BeforeAnyGoodMessageTheAllZeroCodeIsSent) {
    RemoteScene scene;
    scene.Silence(50000);
    scene.Frame(FifteenBits);
    scene.Keys(300000, "1");
    scene.Keys(300000, "q");
    EchoRun run = RunEcho(scene);
    EXPECT_EQ(run.console, "(d.ddd)eTe\n");
    std::vector<RecordedFrame> frames = RecordedFrames(run.recording);
    ASSERT_EQ(frames.size(), 1u) << run.recording;
    EXPECT_EQ(BitsOf(frames[0]), ZeroBits);
}

// The frames that the space key sends, as the recording shows them.
void ExpectThreeFramesOf(const std::string& recording, const std::string& digits, bool carrier) {
    std::vector<RecordedFrame> frames = RecordedFrames(recording);
    // The start-up's probe of the port lights an active-low transmitter for a few microseconds;
    // that is no frame.
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [](const RecordedFrame& frame) {
                                    return frame.elements.size() == 1 &&
                                           frame.elements[0] < UnitMicroseconds / 2;
                                }),
                 frames.end());
    ASSERT_EQ(frames.size(), 3u) << recording;
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        EXPECT_EQ(BitsOf(frames[frame]), digits);
        if (frame > 0) {
            EXPECT_NEAR(frames[frame].start - frames[frame - 1].start, FrameMicroseconds, 10);
        }
        if (carrier) {
            continue;  // light lasts as long as whole carrier frames, checked with transmission
        }
        const std::vector<int>& elements = frames[frame].elements;
        ASSERT_EQ(elements.size(), 2 * digits.size() + 1);
        EXPECT_NEAR(elements[0], HeaderMicroseconds, 10);
        for (size_t index = 1; index < elements.size(); ++index) {
            bool one = index % 2 == 0 && digits[index / 2 - 1] == '1';
            EXPECT_NEAR(elements[index], one ? 2 * UnitMicroseconds : UnitMicroseconds, 10)
                << "element " << index + 1;
        }
    }
}

TEST(SonyEcho, SpaceKeySendsThreeFramesOfTheCode) {
    RemoteScene scene;
    scene.Silence(50000);
    scene.HeldButton(VolumeBits, 2);
    scene.Keys(300000, "\\s");
    scene.Keys(500000, "q");
    EchoRun run = RunEcho(scene);
    std::regex expected("\n" + std::string(VolumeBits) + Deviation + Deviation + "eTTTe\n");
    EXPECT_TRUE(std::regex_match(run.console, expected)) << run.console;
    ExpectThreeFramesOf(run.recording, VolumeBits, false);
}

// The whole program: set-up answers on standard input, the remote and the keys in the scene, the
// menu back after q, and the recording of what was sent.
struct ProgramCase {
    const char* name;
    std::string answers;
    Environment environment;
    bool carrier;
};

TEST(SonyEcho, MenuEntryFiveEchoesAndSendsOnEveryWiring) {
    const ProgramCase cases[] = {
        {"level 1, RTS active high", "1\n1\n1\n12\n5\n", {}, false},
        {"level 0, RTS active low", "1\n1\n0\n12\n5\n", {{"RODAZIRO_SIM_TX_LEVEL", "low"}}, false},
        {"level 2, LED carrier", "1\n1\n2\n12\n5\n", {{"RODAZIRO_SIM_TX_LEVEL", "led"}}, true},
        {"level 3, LED carrier", "1\n1\n3\n12\n5\n", {{"RODAZIRO_SIM_TX_LEVEL", "led"}}, true},
    };
    for (const ProgramCase& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        RemoteScene scene;
        scene.Silence(2000000);  // start-up and its timing check come first
        scene.HeldButton(PowerBits, 3);
        scene.Keys(200000, "\\s");
        scene.Keys(500000, "q");
        scene.Keys(100000, "0\\r");
        Environment environment = test.environment;
        environment.push_back({"RODAZIRO_SIM_RX", dir.Write("scene", scene.text)});
        environment.push_back({"RODAZIRO_SIM_TX", dir.Path("recording")});
        ProgramResult result = RunRodaziro({}, test.answers, environment);
        EXPECT_EQ(result.status, 0) << result.err;
        std::regex expected("\\? " + Escaped(Legend) + "\\.*\n" + PowerBits + "(" + Deviation +
                            "){3}eTTTe\n\n?1=test receiver \\(textmode\\)\n[^]*0=quit\n\\? $");
        EXPECT_TRUE(std::regex_search(result.out, expected)) << result.out;
        std::string recording = dir.Read("recording");
        EXPECT_EQ(recording.rfind("carrier 38400\n", 0) == 0, test.carrier) << recording;
        ExpectThreeFramesOf(recording, PowerBits, test.carrier);
    }
}

}  // namespace

// The paced clock gives what the fast clock gives: with the same inputs present from the start
// (standard input a file, the rest of the operator's keys in the scene), a run held to the host's
// time shows the same console, says the same on standard error and writes the same files, to the
// byte, as one that runs as fast as the host can. The paced runs take the scene's length in real
// time, a few seconds each.

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

const std::string Examples = RODAZIRO_EXAMPLES;

// Frames of a held Sony key on the 45 ms raster, as a receiver module delivers them: marks a
// little long, spaces a little short, a jitter of a few microseconds.
std::string HeldKey(const std::string& digits, int frames) {
    std::string scene;
    int element = 0;
    for (int frame = 0; frame < frames; ++frame) {
        int elapsed = 0;
        auto item = [&](const char* kind, int microseconds) {
            microseconds += (element++ * 7) % 9 - 4;
            scene += std::string(kind) + " " + std::to_string(microseconds) + "\n";
            elapsed += microseconds;
        };
        item("pulse", 2450);
        for (char digit : digits) {
            item("space", 550);
            item("pulse", digit == '1' ? 1250 : 650);
        }
        scene += "space " + std::to_string(45000 - elapsed) + "\n";
    }
    return scene;
}

const std::string Power = "101010010000";
const std::string VolumeUp = "010010010000";
// The start-up timing check and the menu take the first half second or so of the scene.
const std::string StartUp = "space 1000000\n";
const std::string SetUpAnswers = "1\n1\n1\n12\n";

struct Scene {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;  // standard input, a file
    std::string scene;
    std::vector<std::string> written;  // files the run writes in its folder
};

// How a scene is named where a test shows it.
void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

std::vector<Scene> Scenes() {
    return {
        {"echo",
         {},
         SetUpAnswers + "5\n",
         StartUp + HeldKey(Power, 3) + "space 300000\n" + HeldKey(VolumeUp, 2) +
             "space 300000\nkey q\nspace 100000\nkey 0\\r\n",
         {}},
        {"learning",
         {},
         SetUpAnswers + "6\nlearned.sny\nmy tv\npower\n",
         StartUp + HeldKey(Power, 4) +
             "space 300000\nkey \\r\nspace 50000\nkey \\r\nkey y\nspace 50000\nkey 0\\r\n",
         {"learned.sny"}},
        {"timing echo",
         {},
         SetUpAnswers + "3\n",
         StartUp + HeldKey(Power, 3) +
             "space 300000\nkey \\r\nspace 400000\nkey \\r\nspace 50000\nkey 0\\r\n",
         {}},
        {"raw recorder",
         {},
         SetUpAnswers + "4\nraw.txt\nmy tv\npower\n",
         StartUp + HeldKey(VolumeUp, 3) +
             "space 300000\nkey \\r\nspace 50000\nkey \\r\nkey y\\r\nspace 50000\nkey 0\\r\n",
         {"raw.txt"}},
        {"keypad with scene keys",
         {"1", "1", Examples + "/tv.sny"},
         "",
         StartUp + "key a\nspace 300000\nkey b\nspace 250000\nkey b\nspace 300000\nkey \\r\n",
         {}},
    };
}

struct ClockRun {
    ProgramResult result;
    std::string recording;
    std::vector<std::string> written;
};

ClockRun RunOnClock(const Scene& scene, const std::string& clock) {
    TempDir dir;
    std::string scenePath = dir.Write("scene.txt", scene.scene);
    std::vector<std::string> command = RodaziroCommand(scene.arguments);
    ClockRun run;
    run.result = RunCommand(command, dir.Path(""), scene.input,
                            {{"RODAZIRO_CLOCK", clock},
                             {"RODAZIRO_SIM_RX", scenePath},
                             {"RODAZIRO_SIM_TX", dir.Path("sent.txt")}});
    run.recording = dir.Read("sent.txt");
    for (const std::string& name : scene.written) {
        run.written.push_back(dir.Read(name));
    }
    return run;
}

class PacedRun : public ::testing::TestWithParam<Scene> {};

TEST_P(PacedRun, GivesWhatAFastRunGivesToTheByte) {
    const Scene& scene = GetParam();
    ClockRun fast = RunOnClock(scene, "fast");
    ClockRun paced = RunOnClock(scene, "paced");
    ASSERT_EQ(fast.result.status, 0) << fast.result.err;
    EXPECT_EQ(paced.result.status, fast.result.status);
    EXPECT_EQ(paced.result.out, fast.result.out);
    EXPECT_EQ(paced.result.err, fast.result.err);
    EXPECT_EQ(paced.recording, fast.recording);
    ASSERT_EQ(paced.written.size(), scene.written.size());
    for (size_t file = 0; file < scene.written.size(); ++file) {
        EXPECT_FALSE(fast.written[file].empty()) << scene.written[file];
        EXPECT_EQ(paced.written[file], fast.written[file]) << scene.written[file];
    }
}

std::string NameOf(const ::testing::TestParamInfo<Scene>& info) {
    std::string name;
    for (char c : std::string(info.param.name)) {
        name += c == ' ' ? '_' : c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, PacedRun, ::testing::ValuesIn(Scenes()), NameOf);

// The Sony echo waiting in darkness sleeps: it took a whole processor before the paced clock
// slept. The bound leaves room for a sanitized build's dearer polls; the figure itself is the
// benchmark's (benchmarks/README.md).
TEST(Asleep, TheEchoWaitingInDarknessTakesLittleOfAProcessor) {
    RunningRodaziro program({}, {{"RODAZIRO_CLOCK", "paced"}});
    program.Send(SetUpAnswers + "5\n");
    ASSERT_GE(program.WaitFor({"q=quit"}, std::chrono::seconds(10)), 0);
    std::string told;
    EXPECT_LT(ProcessorShare(program.Process(), std::chrono::seconds(5), told), 0.25) << told;
    program.Send("q0\n");
    EXPECT_EQ(program.Finish(std::chrono::seconds(10)).status, 0);
}

}  // namespace

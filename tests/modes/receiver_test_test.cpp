// The receiver tests on the simulated machine: the receiver's light as the scene, the key that
// ends a test arriving at its moment, the raster as drawn.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "modes/receiver_test.h"
#include "platform/platform.h"
#include "support/environment_setting.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

// Every character and every pixel samples the receiver once: one port access of 1 us.
constexpr int MicrosecondsPerSample = 1;
const std::string Questions = "bgi path (\\tp\\bgi) ?att400 (y/n) ? ";
const std::string TextModeThenPrompt = "\x1b[?1049lpress <ret>";

void StartMachine(const std::string& input, int graphicsColumns = 0, int graphicsRows = 0) {
    PlatformOptions options = TestOptions(input);
    options.graphicsColumns = graphicsColumns;
    options.graphicsRows = graphicsRows;
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.receiverMask = 0;  // receiver active high
    ASSERT_TRUE(OpenIrPort(1));
}

struct TextScene {
    const char* name;
    int darkBefore;  // microseconds of darkness, light, darkness; the key after all of them
    int light;
    int darkAfter;
    const char* pattern;
};

TEST(TestReceiverText, ShowsTheReceiverCharacterByCharacterUntilAKey) {
    const TextScene scenes[] = {
        {"a 2 ms flash", 3000, 2000, 3000, "(\\.+)(1+)(\\.+)\npress <ret>"},
        {"darkness", 1000, 0, 0, "(\\.+)\npress <ret>"},
        {"light all the time", 0, 1000, 0, "(1+)\npress <ret>"},
    };
    for (const TextScene& scene : scenes) {
        StartMachine("");
        AppendSceneLight(false, Microseconds(scene.darkBefore));
        AppendSceneLight(true, Microseconds(scene.light));
        AppendSceneLight(false, Microseconds(scene.darkAfter));
        ScheduleSceneKeys(Microseconds(scene.darkBefore + scene.light + scene.darkAfter), "\r");
        TestReceiverText();
        std::string console = CapturedConsole();
        StopPlatform();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(console, match, std::regex(scene.pattern)))
            << scene.name << ": " << console.substr(0, 200);
        if (scene.light > 0 && scene.darkBefore > 0) {
            // Per character the receiver is read and the keyboard asked: two samples' time.
            EXPECT_NEAR(match[2].length(), scene.light / (2.0 * MicrosecondsPerSample), 1)
                << scene.name;
        }
    }
}

TEST(TestReceiverGraphic, MarkShowsAsARunOfLitPixelsAndAKeyEndsTheRow) {
    StartMachine("\n\n", 20, 5);
    const int darkMicroseconds = 200;
    const int lightMicroseconds = 100;
    const int keyMicroseconds = 500;
    AppendSceneLight(false, Microseconds(darkMicroseconds));
    AppendSceneLight(true, Microseconds(lightMicroseconds));
    ScheduleSceneKeys(Microseconds(keyMicroseconds), "\r");
    TestReceiverGraphic();
    std::string console = CapturedConsole();
    DrawnRaster raster = GraphicsRaster();
    StopPlatform();

    EXPECT_EQ(console.rfind(Questions, 0), 0u);
    EXPECT_GE(console.size(), TextModeThenPrompt.size());
    EXPECT_EQ(console.substr(console.size() - TextModeThenPrompt.size()), TextModeThenPrompt);
    ASSERT_GT(raster.width, 0);
    // The row in which the key came is finished; the key is seen at its end.
    EXPECT_EQ(raster.plotCount % raster.width, 0u);
    EXPECT_GE(raster.plotCount, static_cast<uint64_t>(keyMicroseconds / 2));
    EXPECT_LE(raster.plotCount, static_cast<uint64_t>(keyMicroseconds + raster.width));
    // The light is one run of pixels in drawing order, about as long as it lasted; each row's
    // end costs a keyboard check.
    size_t first = 0;
    while (first < raster.pixels.size() && raster.pixels[first] == 0) {
        ++first;
    }
    size_t end = first;
    while (end < raster.pixels.size() && raster.pixels[end] == 1) {
        ++end;
    }
    for (size_t index = end; index < raster.pixels.size(); ++index) {
        ASSERT_EQ(raster.pixels[index], 0) << "pixel " << index;
    }
    double rowEnds = static_cast<double>(lightMicroseconds) / raster.width + 1;
    EXPECT_NEAR(static_cast<double>(end - first), lightMicroseconds / MicrosecondsPerSample,
                rowEnds + 1);
    EXPECT_LE(first, static_cast<size_t>(darkMicroseconds / MicrosecondsPerSample));
}

TEST(TestReceiverGraphic, RasterStartsOverAtTheTopUntilAKey) {
    // Darkness for longer than a picture of the test terminal takes, then light for several.
    StartMachine("\\my\\bgi\n\n", 20, 5);
    AppendSceneLight(false, Microseconds(2000));
    AppendSceneLight(true, Microseconds(100000));
    ScheduleSceneKeys(Microseconds(8000), "x\r");
    TestReceiverGraphic();
    std::string console = CapturedConsole();
    DrawnRaster raster = GraphicsRaster();
    StopPlatform();

    EXPECT_GT(raster.plotCount, 2 * raster.pixels.size());
    for (size_t index = 0; index < raster.pixels.size(); ++index) {
        ASSERT_EQ(raster.pixels[index], 1) << "pixel " << index << " not drawn over";
    }
    EXPECT_EQ(console.substr(console.size() - TextModeThenPrompt.size()), TextModeThenPrompt);
}

struct AdapterAnswer {
    const char* answer;
    int width;
    int height;
};

TEST(TestReceiverGraphic, OnlyALowerCaseYChoosesThe640By400Raster) {
    EnvironmentSetting locale("LC_ALL", "C.UTF-8");
    // The test terminal of 20 x 5 braille cells holds 40 x 20 dots.
    const AdapterAnswer answers[] = {
        {"y", 640, 400}, {"Y", 40, 20}, {"yes", 40, 20}, {"n", 40, 20}, {"", 40, 20}};
    for (const AdapterAnswer& answer : answers) {
        // The Enter behind the answers is waiting at once: one row is drawn.
        StartMachine(std::string("\n") + answer.answer + "\n\r", 20, 5);
        TestReceiverGraphic();
        DrawnRaster raster = GraphicsRaster();
        StopPlatform();
        EXPECT_EQ(raster.width, answer.width) << "'" << answer.answer << "'";
        EXPECT_EQ(raster.height, answer.height) << "'" << answer.answer << "'";
        EXPECT_EQ(raster.plotCount, static_cast<uint64_t>(answer.width)) << answer.answer;
    }
}

TEST(MenuEntries, OneToFourRunTheirModesAndComeBack) {
    TempDir dir;
    // The text test starts after the start-up's timing check and sees a flash; then graphics
    // without a terminal, a timing test stopped at once and a recorder without a file name.
    std::string scene = dir.Write("scene",
                                  "space 1000000\npulse 2000\nspace 8000\n"
                                  "key \\r2\\r\\rn\\r3\\rx\\rq\\r4\\r\\r0\\r\n");
    ProgramResult run = RunRodaziro({}, "1\n1\n1\n12\n1\n", {{"RODAZIRO_SIM_RX", scene}});
    EXPECT_EQ(run.status, 0);
    // The text test's characters, a run of "1" among the dots, follow the first menu.
    const std::string menuEnd = "0=quit\n? ";
    size_t samples = run.out.find(menuEnd);
    ASSERT_NE(samples, std::string::npos) << run.out;
    samples += menuEnd.size();
    size_t ones = run.out.find_first_not_of('.', samples);
    size_t darkAgain = run.out.find_first_not_of('1', ones);
    size_t samplesEnd = run.out.find_first_not_of('.', darkAgain);
    ASSERT_NE(samplesEnd, std::string::npos);
    EXPECT_GT(ones, samples);
    EXPECT_GT(darkAgain, ones);
    EXPECT_GT(samplesEnd, darkAgain);
    std::regex expected(
        "\npress <ret>\n[^?]+\\? bgi path \\(\\\\tp\\\\bgi\\) \\?att400 \\(y/n\\) \\? "
        "graph error\n\n1=[^?]+\\? press any key to transmit last 5 messages\n"
        "(error\n){5}press <ret> to start transmitting\npress any key to quit\n\npress <ret>\n"
        "\n1=[^?]+\\? filename \\? file error\n\n1=[^?]+\\? ");
    std::string rest = run.out.substr(samplesEnd);
    EXPECT_TRUE(std::regex_match(rest, expected)) << rest;
    EXPECT_NE(run.err.find("standard output is not a terminal"), std::string::npos) << run.err;
}

}  // namespace

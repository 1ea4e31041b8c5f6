// The receiver's scene file: the pulse/space text of the Linux IR tools, with key items; a bad
// line stops the start and is named by file and line.

#include <string>

#include <gtest/gtest.h>

#include "platform/io_ports.h"
#include "platform/keyboard.h"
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

}  // namespace

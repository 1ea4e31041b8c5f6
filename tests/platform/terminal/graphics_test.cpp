// Graphics on the terminal: the raster as drawn, and what a real terminal (a pseudo-terminal
// standing in for standard output) is sent and left in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/graphics.h"
#include "platform/platform.h"
#include "support/environment_setting.h"
#include "support/sim_session.h"

namespace {

const std::string AlternateScreenOn = "\x1b[?1049h";
const std::string AlternateScreenOff = "\x1b[?1049l";
const std::string CursorShown = "\x1b[?25h";
const std::string LineWrapOn = "\x1b[?7h";
const std::string FullBrailleCell = "\u28ff";
const std::string Att400Name = "att400";
constexpr int Att400Driver = 8;
constexpr int Att400Mode = 5;
// Long enough for the terminal to be brought up to date at the next row's end.
constexpr VirtualTime RedrawWait = 1000000 * QuantaPerMicrosecond;

// Standard output on a pseudo-terminal of the given size (or on /dev/null when rows is -1) for
// the length of a test; Output() puts standard output back and returns what was sent.
class StandardOutput {
  public:
    StandardOutput(int columns, int rows) {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        if (rows < 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            close(null);
            return;
        }
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(terminal, TIOCSWINSZ, &size);
        dup2(terminal, STDOUT_FILENO);
        close(terminal);
    }
    ~StandardOutput() {
        PutBack();
        if (master >= 0) {
            close(master);
        }
    }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    std::string Output() {
        PutBack();
        std::string output;
        if (master < 0) {
            return output;
        }
        // The terminal passes what was written on to its other side a moment later.
        char chunk[4096];
        pollfd readable{master, POLLIN, 0};
        while (poll(&readable, 1, 200) > 0) {
            ssize_t count = read(master, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            output.append(chunk, static_cast<size_t>(count));
        }
        return output;
    }

  private:
    void PutBack() {
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
    }

    int saved = -1;
    int master = -1;
};

void StartPlatformOnTerminal() {
    PlatformOptions options = TestOptions();
    options.captureConsole = false;
    StartTestPlatform(options);
}

void StartPlatformWithTestTerminal(int columns, int rows) {
    PlatformOptions options = TestOptions();
    options.graphicsColumns = columns;
    options.graphicsRows = rows;
    StartTestPlatform(options);
}

struct FailingStart {
    const char* name;
    int columns;  // of the pseudo-terminal; rows -1: standard output is /dev/null
    int rows;
    std::optional<std::string> term;
    bool testTerminal;  // the test option's terminal of 20 x 5 instead
    int driver;
    int mode;
};

TEST(Graphics, InitialisationFailsWhereNoRasterCanBeShown) {
    const FailingStart starts[] = {
        {"not a terminal", 0, -1, "xterm", false, 0, 0},
        {"dumb terminal", 80, 24, "dumb", false, 0, 0},
        {"no TERM", 80, 24, std::nullopt, false, 0, 0},
        {"terminal without a size", 0, 0, "xterm", false, 0, 0},
        {"unknown driver", 0, 0, "xterm", true, 3, 0},
        {"other mode of the 640 x 400 driver", 0, 0, "xterm", true, Att400Driver, 2},
    };
    for (const FailingStart& start : starts) {
        EnvironmentSetting term("TERM", start.term);
        StandardOutput output(start.columns, start.rows);
        if (start.testTerminal) {
            StartPlatformWithTestTerminal(20, 5);
        } else {
            StartPlatformOnTerminal();
        }
        InitGraph(start.driver, start.mode, "\\tp\\bgi");
        int result = GraphResult();
        int maxX = GetMaxX();
        PutPixel(0, 0, 1);
        uint64_t plotted = GraphicsRaster().plotCount;
        CloseGraph();
        std::string console = CapturedConsole();
        StopPlatform();
        std::string sent = output.Output();
        EXPECT_NE(result, 0) << start.name;
        EXPECT_EQ(maxX, -1) << start.name;
        EXPECT_EQ(plotted, 0u) << start.name;
        EXPECT_EQ(sent + console, "") << start.name;
    }
}

struct RasterSize {
    const char* locale;
    int driver;
    int mode;
    int maxX;
    int maxY;
};

TEST(Graphics, DetectedRasterFitsTheTerminalAndTheOtherIs640By400) {
    // A terminal of 30 x 6 cells: braille has 2 x 4 dots a cell, plain ASCII 1 x 2.
    const RasterSize sizes[] = {
        {"C.UTF-8", 0, 0, 59, 23},
        {"en_US.utf8", 0, 7, 59, 23},  // the mode is not used in detection
        {"C", 0, 0, 29, 11},
        {"C.UTF-8", Att400Driver, Att400Mode, 639, 399},
        {"C", Att400Driver, Att400Mode, 639, 399},
    };
    EnvironmentSetting term("TERM", "xterm");
    for (const RasterSize& size : sizes) {
        EnvironmentSetting locale("LC_ALL", size.locale);
        StandardOutput output(30, 6);
        StartPlatformOnTerminal();
        InitGraph(size.driver, size.mode, "");
        int result = GraphResult();
        int maxX = GetMaxX();
        int maxY = GetMaxY();
        int maxColor = GetMaxColor();
        CloseGraph();
        StopPlatform();
        std::string sent = output.Output();
        EXPECT_EQ(result, 0) << size.locale << " driver " << size.driver;
        EXPECT_EQ(maxX, size.maxX) << size.locale << " driver " << size.driver;
        EXPECT_EQ(maxY, size.maxY) << size.locale << " driver " << size.driver;
        EXPECT_EQ(maxColor, 1);
        EXPECT_EQ(sent.rfind(AlternateScreenOn, 0), 0u) << sent;
    }
}

TEST(Graphics, HugeTerminalGetsARasterOfTheNamedLargestSize) {
    const struct {
        int columns;
        int rows;
    } terminals[] = {
        {65535, 65535}, {65535, 24}, {80, 65535}, {MaxGraphicsColumns, MaxGraphicsRows}};
    EnvironmentSetting locale("LC_ALL", "C.UTF-8");
    for (const auto& terminal : terminals) {
        StartPlatformWithTestTerminal(terminal.columns, terminal.rows);
        InitGraph(0, 0, "");
        int result = GraphResult();
        int maxX = GetMaxX();
        int maxY = GetMaxY();
        PutPixel(maxX, maxY, 1);
        uint64_t plotted = GraphicsRaster().plotCount;
        CloseGraph();
        StopPlatform();
        std::string size = std::to_string(terminal.columns) + " x " + std::to_string(terminal.rows);
        EXPECT_EQ(result, 0) << size;
        // Braille: 2 x 4 dots a cell.
        EXPECT_EQ(maxX + 1, 2 * std::min(terminal.columns, MaxGraphicsColumns)) << size;
        EXPECT_EQ(maxY + 1, 4 * std::min(terminal.rows, MaxGraphicsRows)) << size;
        EXPECT_EQ(plotted, 1u) << size;
    }
}

// The terminal's state at the end of what it was sent: text mode, cursor shown, lines wrap.
void ExpectTextModeAtEnd(const std::string& sent) {
    size_t lastGlyph = sent.rfind("\xe2");
    for (const std::string& restore : {LineWrapOn, CursorShown, AlternateScreenOff}) {
        size_t at = sent.rfind(restore);
        EXPECT_NE(at, std::string::npos) << "missing restore";
        if (lastGlyph != std::string::npos && at != std::string::npos) {
            EXPECT_GT(at, lastGlyph);
        }
    }
}

TEST(Graphics, TerminalShowsChangedCellsAndReturnsToTextMode) {
    EnvironmentSetting term("TERM", "xterm");
    EnvironmentSetting locale("LC_ALL", "C.UTF-8");
    StandardOutput output(4, 2);
    StartPlatformOnTerminal();
    InitGraph(0, 0, "");
    ASSERT_EQ(GraphResult(), 0);
    ASSERT_EQ(GetMaxX(), 7);
    ASSERT_EQ(GetMaxY(), 7);
    std::string sentAtStart = output.Output();
    StandardOutput drawing(4, 2);
    // Every dot of the top left cell, and the last dot of the bottom right one.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 2; ++x) {
            PutPixel(x, y, 1);
        }
    }
    PutPixel(7, 7, 1);
    AdvanceMachineTime(RedrawWait);
    PutPixel(7, 7, 1);  // the end of a row, later: the terminal is brought up to date
    // A pixel that changes and changes back leaves its cell as shown; one that goes dark does not.
    PutPixel(0, 0, 0);
    PutPixel(0, 0, 1);
    AdvanceMachineTime(RedrawWait);
    PutPixel(7, 7, 1);
    PutPixel(1, 0, 0);
    AdvanceMachineTime(RedrawWait);
    PutPixel(7, 0, 0);
    DrawnRaster raster = GraphicsRaster();
    CloseGraph();
    StopPlatform();
    std::string sent = drawing.Output();

    EXPECT_EQ(sentAtStart.rfind(AlternateScreenOn, 0), 0u) << sentAtStart;
    // The braille dots 1 to 8 of a cell; U+2880 is dot 8 alone, U+28F7 all but dot 4.
    std::string expected = "\x1b[1;1H" + FullBrailleCell + "\x1b[2;4H\u2880" + "\x1b[1;1H\u28f7";
    EXPECT_EQ(sent.substr(0, expected.size()), expected) << sent;
    ExpectTextModeAtEnd(sent);
    EXPECT_EQ(raster.width, 8);
    EXPECT_EQ(raster.plotCount, 15u);
    EXPECT_EQ(raster.pixels[0], 1);
    EXPECT_EQ(raster.pixels[1], 0);
    EXPECT_EQ(raster.pixels[63], 1);
}

TEST(Graphics, ScaledRasterShowsEveryLitPixel) {
    EnvironmentSetting term("TERM", "xterm");
    EnvironmentSetting locale("LC_ALL", "C.UTF-8");
    // 10 x 5 cells are 20 x 20 dots: each dot stands for 32 x 20 pixels.
    StandardOutput output(10, 5);
    StartPlatformOnTerminal();
    InitGraph(Att400Driver, Att400Mode, "");
    ASSERT_EQ(GraphResult(), 0);
    PutPixel(0, 0, 1);
    PutPixel(31, 19, 1);
    AdvanceMachineTime(RedrawWait);
    PutPixel(639, 399, 1);
    CloseGraph();
    StopPlatform();
    std::string sent = output.Output();
    size_t drawn = sent.find("\x1b[1;1H");
    ASSERT_NE(drawn, std::string::npos) << sent;
    // Dot 1 of the first cell, dot 8 of the last.
    const std::string expected = "\x1b[1;1H\u2801\x1b[5;10H\u2880";
    EXPECT_EQ(sent.substr(drawn, expected.size()), expected) << sent;
}

TEST(Graphics, PlainTerminalGetsAsciiCells) {
    EnvironmentSetting term("TERM", "xterm");
    EnvironmentSetting locale("LC_ALL", "C");
    StandardOutput output(4, 2);
    StartPlatformOnTerminal();
    InitGraph(0, 0, "");
    ASSERT_EQ(GraphResult(), 0);
    PutPixel(0, 0, 1);  // top of the first cell
    PutPixel(1, 1, 1);  // bottom of the second
    PutPixel(2, 0, 1);  // both of the third
    PutPixel(2, 1, 1);
    AdvanceMachineTime(RedrawWait);
    PutPixel(3, 3, 0);
    CloseGraph();
    StopPlatform();
    std::string sent = output.Output();
    EXPECT_NE(sent.find("\x1b[1;1H'.:"), std::string::npos) << sent;
}

TEST(Graphics, RunThatEndsWhileTheRasterIsShownRestoresTheTerminal) {
    EnvironmentSetting term("TERM", "xterm");
    EnvironmentSetting locale("LC_ALL", "C.UTF-8");
    StandardOutput output(4, 2);
    StartPlatformOnTerminal();
    InitGraph(0, 0, "");
    ASSERT_EQ(GraphResult(), 0);
    PutPixel(0, 0, 1);
    StopPlatform();
    std::string sent = output.Output();
    EXPECT_EQ(sent.rfind(AlternateScreenOn, 0), 0u) << sent;
    ExpectTextModeAtEnd(sent);
}

TEST(Graphics, TestTerminalDrawsWithoutOne) {
    StandardOutput output(0, -1);
    StartPlatformWithTestTerminal(20, 5);
    InitGraph(Att400Driver, Att400Mode, "");
    int result = GraphResult();
    PutPixel(639, 0, 1);
    DrawnRaster raster = GraphicsRaster();
    CloseGraph();
    std::string console = CapturedConsole();
    StopPlatform();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(raster.width, 640);
    EXPECT_EQ(raster.height, 400);
    EXPECT_EQ(raster.pixels[639], 1);
    EXPECT_EQ(console.rfind(AlternateScreenOn, 0), 0u);
    ExpectTextModeAtEnd(console);
}

}  // namespace

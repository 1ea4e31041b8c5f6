// Pixel graphics drawn on the host's terminal. The raster is kept in memory; the terminal shows
// it as a grid of character cells, each cell a block of dots (Unicode braille, 2 x 4 dots, on a
// UTF-8 terminal, or ASCII 1 x 2 dots on any other). Only cells whose dots changed are written
// again, and at most once per redraw interval, so that drawing is never held up by the terminal.

#include "platform/graphics.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/ground/orderly_end.h"
#include "platform/ground/virtual_clock.h"
#include "platform/ground/visible_text.h"
#include "platform/program.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr int GraphicsOk = 0;
constexpr int GraphicsNotDetected = -2;
constexpr int GraphicsInvalidDriver = -4;
constexpr int GraphicsInvalidMode = -10;

constexpr int DetectDriver = 0;
constexpr int Att400Driver = 8;
constexpr int Att400HighMode = 5;
constexpr int Att400Width = 640;
constexpr int Att400Height = 400;
constexpr int LargestColour = 1;

constexpr VirtualTime RedrawInterval = 20000 * QuantaPerMicrosecond;

// Alternate screen on, cursor hidden, no line wrap at the right edge, screen cleared; and back.
constexpr const char* EnterGraphicsSequence = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr const char* LeaveGraphicsSequence = "\x1b[?7h\x1b[?25h\x1b[?1049l";

struct CellShape {
    int dotsAcross;
    int dotsDown;
};

constexpr CellShape BrailleCell = {2, 4};
constexpr CellShape AsciiCell = {1, 2};

// The bit of each dot in a braille character, by row and column of the dot.
constexpr uint8_t BrailleDotBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
constexpr uint32_t BrailleBlank = 0x2800;
// ASCII cells by their dots: none, top, bottom, both.
constexpr char AsciiGlyph[4] = {' ', '\'', '.', ':'};

struct TerminalView {
    int columns = 0;
    int rows = 0;
    CellShape cell = BrailleCell;
    bool braille = true;
    int dotsAcross = 0;  // dots in use, at most one per pixel
    int dotsDown = 0;
    std::vector<uint8_t> shownDots;  // per cell, what the terminal shows
    std::vector<uint8_t> changed;    // per cell, a pixel under it changed since the last redraw
    int cursorColumn = -1;           // -1: not known
    int cursorRow = -1;
    VirtualTime lastRedraw = 0;
};

struct GraphicsState {
    bool active = false;
    int result = GraphicsOk;
    DrawnRaster raster{0, 0, {}, 0};
    TerminalView view;
};

GraphicsState graphics;
// The terminal size the run forces (0 by 0 for none), and what the environment says of it.
int forcedColumns = 0;
int forcedRows = 0;
std::string terminalType;
bool utf8 = false;

// The size of the terminal on standard output, or false with the reason it cannot show a raster.
bool TerminalSize(int& columns, int& rows, std::string& reason) {
    if (forcedColumns > 0 && forcedRows > 0) {
        columns = forcedColumns;
        rows = forcedRows;
        return true;
    }
    if (isatty(STDOUT_FILENO) == 0) {
        reason = "standard output is not a terminal";
        return false;
    }
    if (terminalType.empty() || terminalType == "dumb") {
        reason = "the terminal (TERM) cannot place characters on the screen";
        return false;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        reason = "the terminal does not tell its size";
        return false;
    }
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

int Smaller(int a, int b) {
    return a < b ? a : b;
}

// Pixel p of a raster of length pixels shows on dot p * dots / pixels.
int DotOf(int pixel, int pixels, int dots) {
    return static_cast<int>(static_cast<int64_t>(pixel) * dots / pixels);
}

// The first pixel that shows on dot d.
int FirstPixelOf(int dot, int pixels, int dots) {
    return static_cast<int>((static_cast<int64_t>(dot) * pixels + dots - 1) / dots);
}

bool DotLit(int dotX, int dotY) {
    const DrawnRaster& raster = graphics.raster;
    const TerminalView& view = graphics.view;
    int xEnd = FirstPixelOf(dotX + 1, raster.width, view.dotsAcross);
    int yEnd = FirstPixelOf(dotY + 1, raster.height, view.dotsDown);
    for (int y = FirstPixelOf(dotY, raster.height, view.dotsDown); y < yEnd; ++y) {
        for (int x = FirstPixelOf(dotX, raster.width, view.dotsAcross); x < xEnd; ++x) {
            if (raster.pixels[static_cast<size_t>(y) * raster.width + x] != 0) {
                return true;
            }
        }
    }
    return false;
}

uint8_t CellDots(int column, int row) {
    const TerminalView& view = graphics.view;
    uint8_t dots = 0;
    for (int dy = 0; dy < view.cell.dotsDown; ++dy) {
        for (int dx = 0; dx < view.cell.dotsAcross; ++dx) {
            int dotX = column * view.cell.dotsAcross + dx;
            int dotY = row * view.cell.dotsDown + dy;
            if (dotX >= view.dotsAcross || dotY >= view.dotsDown || !DotLit(dotX, dotY)) {
                continue;
            }
            dots |= view.braille ? BrailleDotBit[dy][dx]
                                 : static_cast<uint8_t>(1 << (dy * view.cell.dotsAcross + dx));
        }
    }
    return dots;
}

void WriteGlyph(uint8_t dots) {
    if (!graphics.view.braille) {
        WriteChar(AsciiGlyph[dots]);
        return;
    }
    if (dots == 0) {
        WriteChar(' ');  // some fonts draw the empty braille pattern as faint circles
        return;
    }
    uint32_t code = BrailleBlank + dots;
    char utf8[3] = {static_cast<char>(0xE0 | (code >> 12)),
                    static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (code & 0x3F))};
    WriteText(utf8, 3);
}

void Redraw() {
    TerminalView& view = graphics.view;
    for (int row = 0; row < view.rows; ++row) {
        for (int column = 0; column < view.columns; ++column) {
            size_t cell = static_cast<size_t>(row) * view.columns + column;
            if (view.changed[cell] == 0) {
                continue;
            }
            view.changed[cell] = 0;
            uint8_t dots = CellDots(column, row);
            if (dots == view.shownDots[cell]) {
                continue;
            }
            if (view.cursorRow != row || view.cursorColumn != column) {
                char move[32];
                int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
                WriteText(move, length);
            }
            WriteGlyph(dots);
            view.shownDots[cell] = dots;
            // Without line wrap the cursor stays in the last column.
            view.cursorRow = column + 1 < view.columns ? row : -1;
            view.cursorColumn = column + 1 < view.columns ? column + 1 : -1;
        }
    }
    FlushConsole();
    view.lastRedraw = CurrentTime();
}

void StartView(int columns, int rows, bool braille) {
    TerminalView& view = graphics.view;
    view = TerminalView{};
    view.columns = columns;
    view.rows = rows;
    view.braille = braille;
    view.cell = braille ? BrailleCell : AsciiCell;
    view.dotsAcross = Smaller(columns * view.cell.dotsAcross, graphics.raster.width);
    view.dotsDown = Smaller(rows * view.cell.dotsDown, graphics.raster.height);
    size_t cells = static_cast<size_t>(columns) * rows;
    view.shownDots.assign(cells, 0);
    view.changed.assign(cells, 0);
    view.lastRedraw = CurrentTime();
}

// The terminal back in text mode, when the raster is shown.
void LeaveGraphicsMode() {
    if (!graphics.active) {
        return;
    }
    graphics.active = false;
    WriteText(LeaveGraphicsSequence);
    FlushConsole();
}

void Fail(int result, const std::string& reason) {
    graphics.result = result;
    std::string text = "graphics: " + reason;
    ReportProblem(text.c_str());
}

}  // namespace

void InitGraph(int driver, int mode, const char* /*driverDirectory: no driver files needed*/) {
    LeaveGraphicsMode();
    graphics.raster = DrawnRaster{0, 0, {}, 0};
    graphics.result = GraphicsOk;
    if (driver != DetectDriver && driver != Att400Driver) {
        Fail(GraphicsInvalidDriver, "no driver number " + std::to_string(driver));
        return;
    }
    if (driver == Att400Driver && mode != Att400HighMode) {
        Fail(GraphicsInvalidMode, "the 640 x 400 driver has no mode " + std::to_string(mode));
        return;
    }
    int columns = 0;
    int rows = 0;
    std::string reason;
    if (!TerminalSize(columns, rows, reason)) {
        Fail(GraphicsNotDetected, reason);
        return;
    }
    columns = Smaller(columns, MaxGraphicsColumns);
    rows = Smaller(rows, MaxGraphicsRows);
    bool braille = utf8;
    CellShape cell = braille ? BrailleCell : AsciiCell;
    DrawnRaster& raster = graphics.raster;
    raster.width = driver == Att400Driver ? Att400Width : columns * cell.dotsAcross;
    raster.height = driver == Att400Driver ? Att400Height : rows * cell.dotsDown;
    // Nothing is sent to the terminal before the memory is there: a failure leaves it unchanged.
    try {
        raster.pixels.assign(static_cast<size_t>(raster.width) * raster.height, 0);
        StartView(columns, rows, braille);
    } catch (const std::bad_alloc&) {
        std::string size = std::to_string(raster.width) + " x " + std::to_string(raster.height);
        graphics.raster = DrawnRaster{0, 0, {}, 0};
        graphics.view = TerminalView{};
        Fail(GraphicsNotDetected, "no memory for a raster of " + size);
        return;
    }
    graphics.active = true;
    WriteText(EnterGraphicsSequence);
    FlushConsole();
}

int GraphResult() {
    return graphics.result;
}

int GetMaxX() {
    return graphics.raster.width - 1;
}

int GetMaxY() {
    return graphics.raster.height - 1;
}

int GetMaxColor() {
    return LargestColour;
}

void PutPixel(int x, int y, int color) {
    DrawnRaster& raster = graphics.raster;
    if (!graphics.active || x < 0 || y < 0 || x >= raster.width || y >= raster.height) {
        return;
    }
    ++raster.plotCount;
    uint8_t value = color != 0 ? LargestColour : 0;
    uint8_t& pixel = raster.pixels[static_cast<size_t>(y) * raster.width + x];
    TerminalView& view = graphics.view;
    if (pixel != value) {
        pixel = value;
        int column = DotOf(x, raster.width, view.dotsAcross) / view.cell.dotsAcross;
        int row = DotOf(y, raster.height, view.dotsDown) / view.cell.dotsDown;
        view.changed[static_cast<size_t>(row) * view.columns + column] = 1;
    }
    if (x == raster.width - 1 && CurrentTime() - view.lastRedraw >= RedrawInterval) {
        Redraw();
    }
}

void CloseGraph() {
    LeaveGraphicsMode();
}

void ResetGraphics(const TerminalSettings& settings) {
    forcedColumns = settings.graphicsColumns;
    forcedRows = settings.graphicsRows;
    terminalType = settings.terminalType;
    utf8 = settings.utf8;
    AtOrderlyEnd(LeaveGraphicsMode);
}

void SuspendGraphicsMode() {
    if (graphics.active) {
        WriteText(LeaveGraphicsSequence);
        FlushConsole();
    }
}

void ResumeGraphicsMode() {
    if (!graphics.active) {
        return;
    }
    // The screen comes back cleared: every cell is drawn again.
    TerminalView& view = graphics.view;
    view.shownDots.assign(view.shownDots.size(), 0);
    view.changed.assign(view.changed.size(), 1);
    view.cursorColumn = -1;
    view.cursorRow = -1;
    WriteText(EnterGraphicsSequence);
    Redraw();
}

const DrawnRaster& GraphicsRaster() {
    return graphics.raster;
}

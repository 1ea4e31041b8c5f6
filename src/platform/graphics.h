#pragma once

// Pixel graphics on the terminal. Driver 0 detects what the terminal can show; driver 8 with
// mode 5 is a 640 x 400 raster shown scaled to fit. The driver directory needs no files.

// The most cells of a terminal that a raster uses: far beyond any screen, and small enough for
// memory (a braille raster of 4,000 x 4,000 dots). A larger terminal shows it in its top left.
inline constexpr int MaxGraphicsColumns = 2000;
inline constexpr int MaxGraphicsRows = 1000;

void InitGraph(int driver, int mode, const char* driverDirectory);
int GraphResult();  // 0 = success
int GetMaxX();
int GetMaxY();
int GetMaxColor();
void PutPixel(int x, int y, int color);
void CloseGraph();

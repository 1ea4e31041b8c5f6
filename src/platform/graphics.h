#pragma once

// Pixel graphics on the terminal. Driver 0 detects what the terminal can show; driver 8 with
// mode 5 is a 640 x 400 raster shown scaled to fit. The driver directory needs no files.
void InitGraph(int driver, int mode, const char* driverDirectory);
int GraphResult();  // 0 = success
int GetMaxX();
int GetMaxY();
int GetMaxColor();
void PutPixel(int x, int y, int color);
void CloseGraph();

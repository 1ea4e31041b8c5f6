#pragma once

#include <cstdint>

#include "common/text_line.h"

// The one global configuration record. The shell writes the configuration, OpenIrPort the port
// fields and ReadMenuKey lastKey; everything else only reads it.
struct IrSettings {
    int16_t comPort;
    uint16_t portBase;
    uint16_t modemControlIdle;
    uint8_t receiverMask;
    uint8_t transmitterMode;
    int16_t bitCount;
    int16_t batchRepeat;
    TextLine batchFile;
    double systemTiming;
    char lastKey;
};

extern IrSettings irSettings;

// Back to the all-zero record of program start.
void ResetIrSettings();

#pragma once

#include "common/number_output.h"
#include "platform/console.h"

// A good Sony message's timing as the receiving modes show it: "(0.089)".
inline void WriteDeviation(double deviation) {
    constexpr int DeviationWidth = 5;
    constexpr int DeviationDecimals = 3;
    WriteChar('(');
    WriteReal(deviation, DeviationWidth, DeviationDecimals);
    WriteChar(')');
}

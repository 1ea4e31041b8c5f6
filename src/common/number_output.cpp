#include "common/number_output.h"

#include <cmath>
#include <cstdio>

#include "platform/console.h"

namespace {

// Beyond 2^52 a double holds no fractions, so there is nothing left to round.
constexpr double ExactIntegerLimit = 4503599627370496.0;

}  // namespace

int FormatInteger(char* text, long value) {
    return std::snprintf(text, NumberTextCapacity, "%ld", value);
}

int FormatReal(char* text, double value, int width, int decimals) {
    // Halves round away from zero, as a person rounds; printf alone would take 2.25 to "2.2".
    double scale = std::pow(10.0, decimals);
    double scaled = value * scale;
    if (std::fabs(scaled) < ExactIntegerLimit) {
        double rounded = std::round(scaled);
        value = rounded == 0.0 ? 0.0 : rounded / scale;  // no "-0.000" for a value shown as 0
    }
    int length = std::snprintf(text, NumberTextCapacity, "%*.*f", width, decimals, value);
    return length < NumberTextCapacity ? length : NumberTextCapacity - 1;
}

void WriteInteger(long value) {
    char text[NumberTextCapacity];
    WriteText(text, FormatInteger(text, value));
}

void WriteReal(double value, int width, int decimals) {
    char text[NumberTextCapacity];
    WriteText(text, FormatReal(text, value, width, decimals));
}

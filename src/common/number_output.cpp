#include "common/number_output.h"

#include <cmath>
#include <cstdio>

#include "platform/console.h"

int FormatInteger(char* text, long value) {
    return std::snprintf(text, NumberTextCapacity, "%ld", value);
}

int FormatReal(char* text, double value, int width, int decimals) {
    double scale = std::pow(10.0, decimals);
    if (std::fabs(value) * scale < 0.5) {
        value = 0.0;  // no "-0.000" for a value that rounds to zero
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

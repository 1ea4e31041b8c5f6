// Number output: integers in minimal width, reals rounded to their decimals and right-aligned in
// their field, which grows when the number needs more.

#include <string>

#include <gtest/gtest.h>

#include "common/number_output.h"
#include "support/sim_session.h"

namespace {

TEST(NumberOutput, IntegerHasNoPadding) {
    const struct {
        long value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-3, "-3"}, {65736, "65736"}, {-2147483647, "-2147483647"}};
    for (const auto& c : cases) {
        char text[NumberTextCapacity];
        int length = FormatInteger(text, c.value);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.text);
    }
}

TEST(NumberOutput, RealIsRoundedAndRightAligned) {
    const struct {
        double value;
        int width;
        int decimals;
        const char* text;
    } cases[] = {
        {25 / 1193180.0, 8, 6, "0.000021"},   // a gap of 25 ticks
        {119 / 1193180.0, 8, 6, "0.000100"},  // 0.0000997
        {120 / 1193180.0, 8, 6, "0.000101"},  // 0.0001006
        {0.0, 8, 6, "0.000000"},
        {1.5, 8, 6, "1.500000"},
        {12.345678, 10, 3, "    12.346"},
        {0.0006, 6, 4, "0.0006"},
        {2.25, 1, 1, "2.3"},           // the field grows to fit
        {-0.00004, 8, 4, "  0.0000"},  // no minus sign on a shown zero
        {-1.25, 7, 2, "  -1.25"},
        {1234567.0, 3, 0, "1234567"},
        {0.6, 4, 0, "   1"},
        {0.5, 1, 0, "1"},  // halves away from zero
        {2.5, 1, 0, "3"},
        {-2.5, 1, 0, "-3"},
        {0.125, 1, 2, "0.13"},
    };
    for (const auto& c : cases) {
        char text[NumberTextCapacity];
        int length = FormatReal(text, c.value, c.width, c.decimals);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.text)
            << c.value << ":" << c.width << ":" << c.decimals;
    }
}

TEST(NumberOutput, WrittenToTheConsole) {
    StartTestPlatform(TestOptions());
    WriteInteger(42);
    WriteReal(0.5, 5, 2);
    WriteInteger(-1);
    EXPECT_EQ(CapturedConsole(), "42 0.50-1");
    StopPlatform();
}

}  // namespace

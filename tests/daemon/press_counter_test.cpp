// The frames of a press counted as lircd's broadcast counts them.

#include <vector>

#include <gtest/gtest.h>

#include "daemon/press_counter.h"

namespace {

struct Frame {
    int bitCount;
    uint32_t code;
    int64_t startMicroseconds;
    int expected;
};

constexpr int64_t FrameMicroseconds = 20000;  // about as long as a Sony frame's light

void ExpectCounts(const std::vector<Frame>& frames, bool endPressBeforeFourth = false) {
    PressCounter counter;
    for (size_t index = 0; index < frames.size(); ++index) {
        if (endPressBeforeFourth && index == 3) {
            EndPress(counter);
        }
        const Frame& frame = frames[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(CountFrame(counter, frame.bitCount, frame.code, frame.startMicroseconds,
                             frame.startMicroseconds + FrameMicroseconds),
                  frame.expected);
    }
}

TEST(PressCounter, CountsTheFramesOfAHeldButton) {
    // Frames on the 45 ms raster: 25 ms of silence between them.
    ExpectCounts(
        {{12, 0x290, 0, 0}, {12, 0x290, 45000, 1}, {12, 0x290, 90000, 2}, {12, 0x290, 135000, 3}});
}

TEST(PressCounter, BeginsAgainForAnotherCodeAWidthOrASilenceOfMoreThanTwoFrames) {
    ExpectCounts({{12, 0x290, 0, 0},
                  {12, 0xa90, 45000, 0},
                  {12, 0x290, 90000, 0},
                  {15, 0x290, 135000, 0},
                  {15, 0x290, 180000, 1}});
    // Silence from one frame's end to the next one's start: 90 ms still counts on, more not.
    ExpectCounts({{12, 0x290, 0, 0},
                  {12, 0x290, FrameMicroseconds + PressSilenceMicroseconds, 1},
                  {12, 0x290, 2 * FrameMicroseconds + 2 * PressSilenceMicroseconds + 1, 0}});
    ExpectCounts(
        {{12, 0x290, 0, 0}, {12, 0x290, 45000, 1}, {12, 0x290, 90000, 2}, {12, 0x290, 135000, 0}},
        true);
}

TEST(PressCounter, WrapsFromFfToZero) {
    PressCounter counter;
    int last = -1;
    for (int frame = 0; frame <= 257; ++frame) {
        int64_t start = frame * int64_t{45000};
        last = CountFrame(counter, 12, 0x290, start, start + FrameMicroseconds);
        if (frame == 255) {
            EXPECT_EQ(last, 0xff);
        }
        if (frame == 256) {
            EXPECT_EQ(last, 0);
        }
    }
    EXPECT_EQ(last, 1);
}

}  // namespace

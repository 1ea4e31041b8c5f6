// The lengths of Sony's format stand in two units where two layers need them: the ticks of the
// encoder and of the capture, the microseconds of sny's formats. Both must name the same length.

#include <cmath>

#include <gtest/gtest.h>

#include "pulse/capture.h"
#include "sony/sony_timing.h"

namespace {

long NearestTicks(int64_t microseconds) {
    return std::lround(static_cast<double>(microseconds) * TicksPerSecond / 1e6);
}

TEST(SonyTiming, TicksAndMicrosecondsNameTheSameLengths) {
    const struct {
        const char* length;
        long ticks;
        int64_t microseconds;
    } cases[] = {
        {"header", SonyHeaderTicks, SonyHeaderMicroseconds},
        {"space", SonySpaceTicks, SonySpaceMicroseconds},
        {"frame", SonyFramePeriod, SonyFrameMicroseconds},
        {"shortest element captured", SonyMinPulse, SonyShortestElementMicroseconds},
        {"longest element captured", SonyMaxPulse, SonyLongestElementMicroseconds},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ticks, NearestTicks(c.microseconds)) << c.length;
    }
    EXPECT_EQ(SonyMarkMicroseconds(0), 600);
    EXPECT_EQ(SonyMarkMicroseconds(1), 1200);
    EXPECT_DOUBLE_EQ(SonyDeviationLimitMicroseconds, 240.0);
}

}  // namespace

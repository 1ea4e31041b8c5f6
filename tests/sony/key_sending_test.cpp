// One key press sent: its frames on the simulated port, on the 45 ms raster of the virtual clock,
// and the step after each frame that the keypad's verbose echo takes.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "pulse/recorded_light.h"
#include "sony/key_sending.h"
#include "support/sim_session.h"

namespace {

// Moments of the after-frame steps, for the test to look at.
std::vector<VirtualTime> stepMoments;

void NoteStep(const KeyCodeEntry& entry) {
    EXPECT_EQ(std::string(entry.name, static_cast<size_t>(entry.nameLength)), "power");
    stepMoments.push_back(MachineTime());
}

KeyCodeEntry PowerKey() {
    KeyCodeEntry entry{};
    const char* bits = "101010010000";
    for (int position = 1; position <= 12; ++position) {
        entry.bits.bit[position] = static_cast<uint8_t>(bits[position - 1] == '1');
    }
    std::memcpy(entry.name, "power", 5);
    entry.nameLength = 5;
    return entry;
}

struct Sent {
    std::vector<RecordedFrame> frames;
    std::vector<VirtualTime> steps;  // from the start of the press
};

Sent SendPress(int16_t frameCount, bool withStep) {
    PlatformOptions options = TestOptions();
    options.accessCost = QuantaPerTick / 4;
    StartTestPlatform(options);
    ResetIrSettings();
    irSettings.bitCount = 12;
    irSettings.transmitterMode = 0;  // level 1
    EXPECT_TRUE(OpenIrPort(1));
    StartTickClock();
    stepMoments.clear();
    VirtualTime start = MachineTime();
    SendKeyPress(PowerKey(), frameCount, withStep ? NoteStep : nullptr);
    CloseIrPort();
    StopPlatform();
    Sent sent{RecordedFrames(CapturedRecording()), {}};
    for (VirtualTime moment : stepMoments) {
        sent.steps.push_back(moment - start);
    }
    return sent;
}

TEST(KeySending, SendsItsFramesOnTheRasterAndStepsAfterEach) {
    constexpr VirtualTime FramePeriod = 53693 * QuantaPerTick;
    // A frame's first edge waits for the first clock reading of its own: a few ticks at most.
    constexpr VirtualTime Lateness = 4 * QuantaPerTick;
    for (int16_t count : {int16_t{1}, int16_t{3}, int16_t{7}}) {
        SCOPED_TRACE(count);
        Sent sent = SendPress(count, true);
        ASSERT_EQ(sent.frames.size(), static_cast<size_t>(count));
        ASSERT_EQ(sent.steps.size(), static_cast<size_t>(count));
        for (int frame = 0; frame < count; ++frame) {
            SCOPED_TRACE(frame + 1);
            // Each step comes when its frame's 45 ms are over, before the next frame's light.
            EXPECT_GE(sent.steps[frame], (frame + 1) * FramePeriod);
            EXPECT_LE(sent.steps[frame], (frame + 1) * (FramePeriod + Lateness));
            EXPECT_EQ(sent.frames[frame].elements.size(), 25u);
            EXPECT_NEAR(sent.frames[frame].elements[0], 2400, 2);
        }
    }
    EXPECT_EQ(SendPress(3, false).frames.size(), 3u);
    Sent none = SendPress(0, true);
    EXPECT_EQ(none.frames.size(), 0u);
    EXPECT_EQ(none.steps.size(), 0u);
}

}  // namespace

/*
 * Numbers the frames of a held button: CountFrame compares each frame with the last one kept in
 * the counter, and EndPress makes the next frame begin again at 0.
 */
#include "daemon/press_counter.h"

namespace {

constexpr int FrameCountModulus = 256;

}  // namespace

int CountFrame(PressCounter& counter, int bitCount, uint32_t code, int64_t startMicroseconds,
               int64_t endMicroseconds) {
    bool samePress = counter.pressing && counter.bitCount == bitCount && counter.code == code &&
                     startMicroseconds - counter.lastEndMicroseconds <= PressSilenceMicroseconds;
    // Within one press, frame 255 is followed by (255 + 1) % 256 = 0.
    counter.frame = samePress ? (counter.frame + 1) % FrameCountModulus : 0;
    counter.pressing = true;
    counter.bitCount = bitCount;
    counter.code = code;
    counter.lastEndMicroseconds = endMicroseconds;
    return counter.frame;
}

void EndPress(PressCounter& counter) {
    counter.pressing = false;
}

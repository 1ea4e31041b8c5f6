#pragma once

// The second field of lircd's broadcast: the frames of one press counted from 00, as a held
// button sends them. A press goes on while the same code comes again after no more silence than
// two frame periods; another code, a longer silence or the service's own sending begins the
// next. The count wraps from ff to 00, as two hex digits hold it.

#include <cstdint>

// Silence longer than this between two frames of one code ends the press: two Sony frames.
inline constexpr int64_t PressSilenceMicroseconds = 2 * 45000;

struct PressCounter {
    bool pressing = false;
    int bitCount = 0;
    uint32_t code = 0;
    int64_t lastEndMicroseconds = 0;
    int frame = 0;
};

// A frame received from start to end (microseconds of the run): its number in its press.
int CountFrame(PressCounter& counter, int bitCount, uint32_t code, int64_t startMicroseconds,
               int64_t endMicroseconds);

// What comes next is a press of its own.
void EndPress(PressCounter& counter);

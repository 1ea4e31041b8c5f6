#pragma once

// Light as pulse/space durations in microseconds: cut into messages, judged as Sony messages by
// the program's own decoder, and made from bits.

#include <cstdint>
#include <string>
#include <vector>

#include "common/bit_pattern.h"
#include "platform/sim_port/scene_text.h"

#include "sony/sony_timing.h"

// A space longer than this ends a message: the limit the program's Sony modes capture with.
inline constexpr int64_t MessageEndMicroseconds = SonyLongestElementMicroseconds;

struct LightMessage {
    std::vector<int64_t> durations;  // pulse first, alternating, ending with a pulse
    int line;                        // of the file, where it starts
};

// Consecutive items of one kind add up; leading and trailing darkness belong to no message.
std::vector<LightMessage> CutMessages(const std::vector<SceneItem>& items);

struct SonyJudgement {
    bool isSony;
    int bitCount;
    BitPattern bits;
    double deviation;    // the worst element's distance from its nominal length, in 0.6 ms units
    std::string reason;  // when it is no Sony message
};

// As the program's Sony echo takes a message: every element within its capture limits (0.3 to
// 3 ms), 12, 15 or 20 bits by the number of elements, and the decoder's deviation limit.
SonyJudgement JudgeSonyMessage(const std::vector<int64_t>& durations);

// The message's nominal durations (header, then space and mark for each bit), and the space
// after it that fills its 45 ms frame.
std::vector<int64_t> SonyMessageMicroseconds(const BitPattern& bits, int bitCount);
int64_t SonyFrameRest(const std::vector<int64_t>& durations);

// "+2400 -600 ... +600", as ir-ctl --send takes a message.
std::string IrCtlLine(const std::vector<int64_t>& durations);

// Why ir-ctl --send would refuse the message (more than 1024 edges, longer than the kernel's
// 500 ms per write), or "" when it takes it.
std::string IrCtlRefusal(const std::vector<int64_t>& durations);

// The light of one key, pulse first and alternating (an element of length 0 joins its
// neighbours), as the program would capture it: cut into messages and each judged as the echo
// judges it. It holds a Sony code when its Sony frames are
// all that code; a message that is no Sony frame but no longer than a frame of that code (cut
// short, or broken by a glitch) is passed over and counted.
struct KeyLightJudgement {
    bool isSony;
    int bitCount;
    BitPattern bits;
    int frames;          // Sony frames of the code
    int fragments;       // messages passed over
    std::string reason;  // when it holds no Sony code
};
KeyLightJudgement JudgeKeyLight(const std::vector<int64_t>& durations);

// What a note says of the messages passed over in a key's light; "" when none was.
std::string FragmentNote(const std::string& keyName, const KeyLightJudgement& judgement);

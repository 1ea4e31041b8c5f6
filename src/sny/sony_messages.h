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

// The edges of a message that are kept: enough for every message ir-ctl sends, and far more than
// a Sony message has; of a longer one (an endless signal without pauses) only the count and the
// length grow, so that light of any length takes little memory.
inline constexpr size_t MessageKeptEdges = 1024;

struct LightMessage {
    std::vector<int64_t> durations;  // pulse first, alternating; the first MessageKeptEdges
    int line;                        // of the file, where it starts
    size_t edgeCount;                // all of them; a whole message ends with a pulse
    int64_t microseconds;            // its whole length
};

// Cuts light into messages as it comes, holding one message at a time. Consecutive items of one
// kind add up; leading and trailing darkness belong to no message.
class MessageCutter {
  public:
    // True when the item completed a message, which is then in `message`.
    bool Take(const SceneItem& item, LightMessage& message);
    // The end of the light: true when a message was still open, which is then in `message`.
    bool End(LightMessage& message);

  private:
    LightMessage current{{}, 0, 0, 0};
    int64_t space = 0;  // darkness since the last pulse
    bool lastWasPulse = false;
};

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
// The same for a message of any length.
SonyJudgement JudgeLightMessage(const LightMessage& message);

// The message's nominal durations (header, then space and mark for each bit), and the space
// after it that fills its 45 ms frame.
std::vector<int64_t> SonyMessageMicroseconds(const BitPattern& bits, int bitCount);
int64_t SonyFrameRest(const std::vector<int64_t>& durations);

// "+2400 -600 ... +600", as ir-ctl --send takes a message.
std::string IrCtlLine(const std::vector<int64_t>& durations);

// Why ir-ctl --send would refuse the message (more than 1024 edges, longer than the kernel's
// 500 ms per write), or "" when it takes it.
std::string IrCtlRefusal(const LightMessage& message);

// The light of one key, pulse first and alternating (an element of length 0 joins its
// neighbours), as the program would capture it: cut into messages and each judged as the echo
// judges it. It holds a Sony code when its Sony frames are all that code; a message that is no
// Sony frame but could be part of one (cut short, or broken by a glitch) is passed over and
// counted.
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

#pragma once

// Light as pulse/space durations in microseconds: cut into messages, judged as Sony messages by
// the program's own decoder, and made from bits.

#include <cstdint>
#include <string>
#include <vector>

#include "common/bit_pattern.h"
#include "platform/sim_port/scene_text.h"

// A space longer than this ends a message: the limit the program's Sony modes capture with.
inline constexpr int64_t MessageEndMicroseconds = 3000;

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
inline constexpr int64_t SonyFrameMicroseconds = 45000;
int64_t SonyFrameRest(const std::vector<int64_t>& durations);

// "+2400 -600 ... +600", as ir-ctl --send takes a message.
std::string IrCtlLine(const std::vector<int64_t>& durations);

// Why ir-ctl --send would refuse the message (more than 1024 edges, longer than the kernel's
// 500 ms per write), or "" when it takes it.
std::string IrCtlRefusal(const LightMessage& message);

/*
 * Turns pulse and space durations into messages, tests those against the Sony format and renders
 * messages for sending. Scene items go through MessageCutter, which carries its state from item to
 * item, and the finished messages go to JudgeEdges. JudgeKeyLight runs that whole path for one
 * key, then weighs the messages that failed against the code found in those that passed. Judging
 * borrows the global irSettings.bitCount while the decoder runs.
 */
#include "sny/sony_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/ir_settings.h"
#include "common/pulse_table.h"
#include "common/tick_count.h"
#include "sny/sny_files.h"
#include "sony/sony_decoder.h"
#include "sony/sony_notation.h"

namespace {

// Tied to the number of edges kept, so a message that IrCtlRefusal accepts still has its complete
// list of durations.
constexpr size_t IrCtlMaxEdges = MessageKeptEdges;
constexpr int64_t IrCtlMaxMicroseconds = 500000;

}  // namespace

// A long space does not complete a message by itself: that shows when the next pulse arrives, and
// the same pulse then opens the following message. Light that ends without another pulse is left
// for End to hand over. Items of kind Keys change nothing, so the light around them runs on.
bool MessageCutter::Take(const SceneItem& item, LightMessage& message) {
    if (item.kind == SceneItemKind::Keys) {
        return false;
    }
    if (item.kind == SceneItemKind::Space) {
        space += item.microseconds;
        lastWasPulse = false;
        return false;
    }
    bool completed = current.edgeCount > 0 && space > MessageEndMicroseconds;
    if (completed) {
        message = std::move(current);
        // The move leaves edgeCount as it was; without this reset the new pulse would be added to
        // the finished message.
        current = {{}, 0, 0, 0};
    }
    if (current.edgeCount == 0) {
        current = {{item.microseconds}, item.line, 1, item.microseconds};
    } else if (lastWasPulse) {
        // edgeCount is odd here. At 1023 the last kept duration is this pulse, but at 1025 the
        // list stopped at 1024 with a space, which must not grow by the length of a pulse.
        if (current.edgeCount <= MessageKeptEdges) {
            current.durations.back() += item.microseconds;
        }
        current.microseconds += item.microseconds;
    } else {
        // The space is stored once a pulse has followed it, so a message cannot end in darkness.
        // After 1023 kept edges the space still fits and the pulse does not, yet both are counted
        // below.
        for (int64_t duration : {space, item.microseconds}) {
            if (current.durations.size() < MessageKeptEdges) {
                current.durations.push_back(duration);
            }
        }
        current.edgeCount += 2;
        current.microseconds += space + item.microseconds;
    }
    space = 0;
    lastWasPulse = true;
    return completed;
}

bool MessageCutter::End(LightMessage& message) {
    if (current.edgeCount == 0) {
        return false;
    }
    message = std::move(current);
    current = {{}, 0, 0, 0};
    space = 0;
    lastWasPulse = false;
    return true;
}

std::vector<LightMessage> CutMessages(const std::vector<SceneItem>& items) {
    std::vector<LightMessage> messages;
    MessageCutter cutter;
    LightMessage message;
    for (const SceneItem& item : items) {
        if (cutter.Take(item, message)) {
            messages.push_back(std::move(message));
        }
    }
    if (cutter.End(message)) {
        messages.push_back(std::move(message));
    }
    return messages;
}

// durations: the first edges of a message of edgeCount edges.
SonyJudgement JudgeEdges(const std::vector<int64_t>& durations, size_t edgeCount) {
    // Elements are checked first, then their number, then the timing; the first check that fails
    // supplies the reason.
    SonyJudgement judgement{false, 0, {}, 0.0, ""};
    for (size_t index = 0; index < durations.size(); ++index) {
        int64_t duration = durations[index];
        const char* kind = index % 2 == 0 ? "pulse" : "space";
        if (duration < SonyShortestElementMicroseconds ||
            duration > SonyLongestElementMicroseconds) {
            judgement.reason = std::string("a ") + kind + " of " + std::to_string(duration) +
                               " us at edge " + std::to_string(index + 1) +
                               " (a Sony element lasts 0.3 to 3 ms)";
            return judgement;
        }
    }
    // A header mark, then a space and a mark for each bit.
    bool bitsWhole = edgeCount % 2 == 1 && edgeCount <= 2 * MaxBitCount + 1;
    // Integer division drops the header mark: 25 edges give 12 bits and 41 give 20. An even or too
    // large count becomes 0, which is no Sony width.
    int bitCount = bitsWhole ? static_cast<int>(edgeCount / 2) : 0;
    if (!IsSonyBitCount(bitCount)) {
        judgement.reason = std::to_string(edgeCount) +
                           " edges (a Sony message of 12, 15 or 20 bits has 25, 31 or 41)";
        return judgement;
    }
    PulseTable table{};
    // The table counts from 1, so of 25 edges the header goes to duration[1] and the closing 0 to
    // duration[26]. The range check above has bounded the values before they are narrowed to 16
    // bits.
    for (size_t index = 0; index < durations.size(); ++index) {
        table.duration[index + 1] = static_cast<uint16_t>(
            std::lround(static_cast<double>(durations[index]) * TicksPerSecond / 1e6));
    }
    table.duration[durations.size() + 1] = 0;
    // The decoder takes no width as an argument, so it is handed over in the global setting, and
    // the caller's own value has to come back whatever the result.
    int16_t savedBitCount = irSettings.bitCount;
    irSettings.bitCount = static_cast<int16_t>(bitCount);
    judgement.isSony = DecodeSonyMessage(table, judgement.bits, judgement.deviation);
    irSettings.bitCount = savedBitCount;
    // Set for a failed decode too, so isSony and not bitCount tells whether the message was
    // accepted.
    judgement.bitCount = bitCount;
    if (!judgement.isSony) {
        char text[80];
        std::snprintf(text, sizeof text, "timing deviation %.2f, above the limit of %.2f",
                      judgement.deviation, SonyDeviationLimit);
        judgement.reason = text;
    }
    return judgement;
}

SonyJudgement JudgeSonyMessage(const std::vector<int64_t>& durations) {
    return JudgeEdges(durations, durations.size());
}

SonyJudgement JudgeLightMessage(const LightMessage& message) {
    return JudgeEdges(message.durations, message.edgeCount);
}

std::vector<int64_t> SonyMessageMicroseconds(const BitPattern& bits, int bitCount) {
    std::vector<int64_t> durations = {SonyHeaderMicroseconds};
    for (int position = 1; position <= bitCount; ++position) {
        durations.push_back(SonySpaceMicroseconds);
        durations.push_back(SonyMarkMicroseconds(bits.bit[position] != 0 ? 1 : 0));
    }
    return durations;
}

// Negative when the durations already exceed the frame; a message of 18000 us leaves 27000.
int64_t SonyFrameRest(const std::vector<int64_t>& durations) {
    int64_t length = 0;
    for (int64_t duration : durations) {
        length += duration;
    }
    return SonyFrameMicroseconds - length;
}

std::string IrCtlLine(const std::vector<int64_t>& durations) {
    std::string line;
    for (size_t index = 0; index < durations.size(); ++index) {
        line += (index == 0 ? "" : " ") + std::string(index % 2 == 0 ? "+" : "-") +
                std::to_string(durations[index]);
    }
    return line;
}

std::string IrCtlRefusal(const LightMessage& message) {
    // durations.size() stops at 1024 and could not show the excess, so the running count is
    // tested.
    if (message.edgeCount > IrCtlMaxEdges) {
        return std::to_string(message.edgeCount) + " edges, more than ir-ctl sends at once (" +
               std::to_string(IrCtlMaxEdges) + ")";
    }
    if (message.microseconds > IrCtlMaxMicroseconds) {
        return std::to_string(message.microseconds) +
               " us long, more than the kernel sends at once (" +
               std::to_string(IrCtlMaxMicroseconds) + " us)";
    }
    return "";
}

namespace {

bool SameCode(const SonyJudgement& one, const SonyJudgement& other) {
    // Widths come first: a 12-bit code and a 15-bit code that begins with the same bits are
    // different codes.
    if (one.bitCount != other.bitCount) {
        return false;
    }
    for (int position = 1; position <= one.bitCount; ++position) {
        if (one.bits.bit[position] != other.bits.bit[position]) {
            return false;
        }
    }
    return true;
}

int64_t LightLength(const std::vector<int64_t>& durations) {
    int64_t length = 0;
    for (int64_t duration : durations) {
        length += duration;
    }
    return length;
}

}  // namespace

KeyLightJudgement JudgeKeyLight(const std::vector<int64_t>& durations) {
    KeyLightJudgement result{false, 0, {}, 0, 0, ""};
    std::vector<SceneItem> items;
    for (size_t index = 0; index < durations.size(); ++index) {
        // An element of no length is none: the light on either side of it runs on.
        if (durations[index] > 0) {
            // The kind follows the original index, so dropping a zero leaves two items of one kind
            // side by side, which the cutter adds up: 600, 0, 600 becomes one pulse of 1200.
            items.push_back({index % 2 == 0 ? SceneItemKind::Pulse : SceneItemKind::Space,
                             durations[index], "", 0});
        }
    }
    std::vector<LightMessage> messages = CutMessages(items);
    if (messages.empty()) {
        result.reason = "no light";
        return result;
    }
    std::vector<SonyJudgement> judgements;
    const SonyJudgement* code = nullptr;
    // Judged in a loop of their own because code will point into this vector, and a later
    // push_back could move its elements.
    for (const LightMessage& message : messages) {
        judgements.push_back(JudgeLightMessage(message));
    }
    for (const SonyJudgement& judgement : judgements) {
        if (!judgement.isSony) {
            continue;
        }
        if (code != nullptr && !SameCode(*code, judgement)) {
            result.reason = "frames of different codes, " + BitDigits(code->bits, code->bitCount) +
                            " and " + BitDigits(judgement.bits, judgement.bitCount);
            return result;
        }
        // Moving on to the latest frame does not alter the comparison, as it has just matched the
        // one before.
        code = &judgement;
        ++result.frames;
    }
    if (code == nullptr) {
        result.reason = messages.size() == 1
                            ? "not a Sony message: " + judgements[0].reason
                            : "none of its " + std::to_string(messages.size()) +
                                  " messages is a Sony message; the first: " + judgements[0].reason;
        return result;
    }
    // A fragment of a frame of this code lasts no longer than the frame may while every element
    // is within the limit, and none of its pulses is longer than a header and a mark that ran
    // together where the space between them was lost.
    auto longest = static_cast<int64_t>(
        static_cast<double>(LightLength(SonyMessageMicroseconds(code->bits, code->bitCount))) +
        static_cast<double>(2 * code->bitCount + 1) * SonyDeviationLimitMicroseconds);
    auto longestPulse =
        static_cast<int64_t>(static_cast<double>(SonyHeaderMicroseconds + SonyMarkMicroseconds(1)) +
                             2 * SonyDeviationLimitMicroseconds);
    for (size_t index = 0; index < messages.size(); ++index) {
        if (judgements[index].isSony) {
            continue;
        }
        const std::vector<int64_t>& light = messages[index].durations;
        // This total includes edges past the kept ones, whereas the pulse search below sees just
        // those kept.
        int64_t length = messages[index].microseconds;
        int64_t pulse = 0;
        for (size_t element = 0; element < light.size(); element += 2) {
            pulse = std::max(pulse, light[element]);
        }
        if (length > longest || pulse > longestPulse) {
            result.reason = "message " + std::to_string(index + 1) + " of " +
                            std::to_string(messages.size()) +
                            " is no Sony message and no part of one (" +
                            (length > longest ? std::to_string(length) + " us long"
                                              : "a pulse of " + std::to_string(pulse) + " us") +
                            "): " + judgements[index].reason;
            return result;
        }
        ++result.fragments;
    }
    // Reached when no message was refused; the earlier returns leave isSony false, though frames
    // may already be counted.
    result.isSony = true;
    result.bitCount = code->bitCount;
    result.bits = code->bits;
    return result;
}

std::string FragmentNote(const std::string& keyName, const KeyLightJudgement& judgement) {
    // Past this test there is at least one frame and one fragment, so the wording needs a singular
    // and a plural but no form for zero.
    if (!judgement.isSony || judgement.fragments == 0) {
        return "";
    }
    return "key '" + keyName + "': " + std::to_string(judgement.fragments) +
           (judgement.fragments == 1 ? " message" : " messages") +
           " cut short or broken passed over; its " + std::to_string(judgement.frames) +
           (judgement.frames == 1 ? " frame is " : " frames are ") +
           BitDigits(judgement.bits, judgement.bitCount);
}

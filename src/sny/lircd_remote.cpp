/*
 * Turns the lines describing one lircd.conf remote into a LircdRemote and works out from it the
 * light of a single code. ReadLircdParameter fills the struct one line at a time; the other
 * functions only read it, so their answers hold once the last line is in. LircdCodeLight lays the
 * fields end to end through LightBuilder, and LircdUnsentReason takes durations such as it
 * returns. Masks and toggle positions number the bits of pre_data, code and post_data as one
 * value, the first bit sent being the highest.
 */
#include "sny/lircd_remote.h"

#include <strings.h>
#include <algorithm>
#include <cmath>

#include "platform/sim_port/scene_text.h"
#include "sny/format_text.h"
#include "sony/sony_timing.h"

namespace {

// lircd holds a code, pre_data and post_data included, in 64 bits.
constexpr int LircdCodeBits = 64;
// Pairs, plead and ptrail above this are refused, and gap is cut to it. That keeps the casts to
// int64_t in range and the sums small: 64 bits with both halves at the limit add up to about
// 1.3e10.
constexpr uint64_t LongestDurationMicroseconds = 100000000;

// The member pointer lets one loop in ReadLircdParameter serve every row, so a new parameter of
// this shape needs only a row in the table.
struct PairParameter {
    const char* name;
    LircdPair LircdRemote::*field;
};
const PairParameter PairParameters[] = {
    {"header", &LircdRemote::header}, {"one", &LircdRemote::one},   {"zero", &LircdRemote::zero},
    {"pre", &LircdRemote::pre},       {"post", &LircdRemote::post}, {"foot", &LircdRemote::foot},
};

struct DurationParameter {
    const char* name;
    int64_t LircdRemote::*field;
};
const DurationParameter DurationParameters[] = {
    {"plead", &LircdRemote::plead},
    {"ptrail", &LircdRemote::ptrail},
};

struct BitCountParameter {
    const char* name;
    int LircdRemote::*field;
};
const BitCountParameter BitCountParameters[] = {
    {"bits", &LircdRemote::bits},
    {"pre_data_bits", &LircdRemote::preDataBits},
    {"post_data_bits", &LircdRemote::postDataBits},
    {"toggle_bit", &LircdRemote::toggleBit},
};

// These values are stored whole, whatever their width, because the matching bit count may stand on
// a later line. They are cut or compared only when used.
struct CodeParameter {
    const char* name;
    uint64_t LircdRemote::*field;
};
const CodeParameter CodeParameters[] = {
    {"pre_data", &LircdRemote::preData},
    {"post_data", &LircdRemote::postData},
    {"toggle_bit_mask", &LircdRemote::toggleBitMask},
    {"toggle_mask", &LircdRemote::toggleMask},
    {"repeat_mask", &LircdRemote::repeatMask},
};

// The flags that put the bits on the air otherwise than as pulse and space.
const char* const OtherEncodings[] = {"RC5",      "SHIFT_ENC", "RC6", "RCMM",   "SPACE_FIRST",
                                      "GOLDSTAR", "GRUNDIG",   "BO",  "SERIAL", "XMP"};

// Keeps the low bits: 0x1A5 with 8 bits gives 0xA5, and 0 bits give 0. The full width is a case of
// its own because shifting a 64-bit value by 64 is undefined.
uint64_t Low(uint64_t value, int bits) {
    return bits >= LircdCodeBits ? value : value & ((uint64_t{1} << bits) - 1);
}

// With 0 bits only the value 0 fits, so data given without its bit count is noticed.
bool Fits(uint64_t value, int bits) {
    return Low(value, bits) == value;
}

bool Near(int64_t duration, int64_t nominal) {
    return std::fabs(static_cast<double>(duration - nominal)) <= SonyDeviationLimitMicroseconds;
}

bool NearPair(const LircdPair& pair, int64_t pulse, int64_t space) {
    return Near(pair.pulse, pulse) && Near(pair.space, space);
}

// A pair counts only when both halves are there. LircdOffField and LircdCodeLight share this test,
// so a pair with one half 0 adds no light and is not held against the remote either.
bool Sent(const LircdPair& pair) {
    return pair.pulse > 0 && pair.space > 0;
}

std::string PairText(const char* name, const LircdPair& pair) {
    return std::string(name) + " " + std::to_string(pair.pulse) + " " + std::to_string(pair.space);
}

bool SetFlags(LircdRemote& remote, const std::string& flags) {
    remote.flags = flags;
    size_t at = 0;
    // For SPACE_ENC|REVERSE the bar is at 9 and the next flag starts at 10. Letting at reach the
    // size is legal for substr and yields an empty flag after a trailing bar, which matches
    // nothing.
    while (at <= flags.size()) {
        size_t bar = flags.find('|', at);
        std::string flag = flags.substr(at, bar == std::string::npos ? bar : bar - at);
        if (strcasecmp(flag.c_str(), "REVERSE") == 0) {
            remote.reverse = true;
        }
        if (strcasecmp(flag.c_str(), "CONST_LENGTH") == 0) {
            remote.constLength = true;
        }
        // The first such flag is kept, spelled as in the file, since LircdOffField quotes it. Any
        // text here makes LircdCodeLight return no light.
        for (const char* encoding : OtherEncodings) {
            if (strcasecmp(flag.c_str(), encoding) == 0 && remote.otherEncoding.empty()) {
                remote.otherEncoding = flag;
            }
        }
        if (bar == std::string::npos) {
            break;
        }
        at = bar + 1;
    }
    return true;
}

// Light as lircd's send buffer keeps it: a pulse after a pulse, or a space after a space, adds
// up, and nothing of length 0 is an element.
class LightBuilder {
  public:
    void Pulse(int64_t microseconds) { Add(microseconds, true); }
    void Space(int64_t microseconds) { Add(microseconds, false); }
    std::vector<int64_t> Frame() {
        // Add merges neighbours of one kind, so at most one space can stand at the end and one pop
        // is enough. Frame must be the last call on a builder: lastIsPulse stays false after the
        // pop, so a second call would take off a pulse.
        if (!durations.empty() && !lastIsPulse) {
            durations.pop_back();  // the darkness after the last pulse is the gap's
        }
        return durations;
    }

  private:
    // A length of 0 returns before lastIsPulse changes, so the elements around it still meet:
    // pulse 600, space 0, pulse 600 becomes one pulse of 1200.
    void Add(int64_t microseconds, bool pulse) {
        if (microseconds <= 0) {
            return;
        }
        if (durations.empty() && !pulse) {
            return;  // darkness before the first pulse belongs to no frame
        }
        if (!durations.empty() && lastIsPulse == pulse) {
            durations.back() += microseconds;
        } else {
            durations.push_back(microseconds);
        }
        lastIsPulse = pulse;
    }

    std::vector<int64_t> durations;
    bool lastIsPulse = false;
};

}  // namespace

// The words must not be empty, as the first is read unchecked. Reason is written only where false
// is returned.
bool ReadLircdParameter(LircdRemote& remote, const std::vector<std::string>& words,
                        std::string& reason) {
    const std::string& key = words[0];
    auto value = [&](size_t at, uint64_t& number) {
        if (at < words.size() && ParseNumber(words[at], number)) {
            return true;
        }
        reason = key + " needs a number" +
                 (at < words.size() ? ", not " + QuoteSceneValue(words[at]) : std::string());
        return false;
    };
    if (key == "name") {
        remote.name = words.size() > 1 ? words[1] : "";
        return true;
    }
    if (key == "flags") {
        return SetFlags(remote, words.size() > 1 ? words[1] : "");
    }
    if (key == "gap") {
        uint64_t gap = 0;
        if (!value(1, gap)) {
            return false;
        }
        // A gap too long is cut rather than refused: here it is never sent as a duration, only
        // compared with the signal's length in LircdUnsentReason.
        remote.gap = static_cast<int64_t>(std::min(gap, LongestDurationMicroseconds));
        return true;
    }
    for (const PairParameter& parameter : PairParameters) {
        if (key == parameter.name) {
            uint64_t pulse = 0;
            uint64_t space = 0;
            // Both numbers are read and checked before the pair is stored, so a bad line leaves
            // the earlier pair as it was. The || stops at the first failure, whose reason is the
            // one reported.
            if (!value(1, pulse) || !value(2, space)) {
                return false;
            }
            if (pulse > LongestDurationMicroseconds || space > LongestDurationMicroseconds) {
                reason = key + " " + words[1] + " " + words[2] + " is longer than " +
                         std::to_string(LongestDurationMicroseconds) + " us";
                return false;
            }
            remote.*parameter.field = {static_cast<int64_t>(pulse), static_cast<int64_t>(space)};
            return true;
        }
    }
    for (const DurationParameter& parameter : DurationParameters) {
        if (key == parameter.name) {
            uint64_t pulse = 0;
            if (!value(1, pulse)) {
                return false;
            }
            if (pulse > LongestDurationMicroseconds) {
                reason = key + " " + words[1] + " is longer than " +
                         std::to_string(LongestDurationMicroseconds) + " us";
                return false;
            }
            remote.*parameter.field = static_cast<int64_t>(pulse);
            return true;
        }
    }
    for (const BitCountParameter& parameter : BitCountParameters) {
        if (key == parameter.name) {
            uint64_t count = 0;
            if (!value(1, count)) {
                return false;
            }
            // Checked while still 64 bits wide; after the cast to int a huge number could pass for
            // a small one.
            if (count > LircdCodeBits) {
                reason = key + " " + words[1] + ": lircd holds codes of at most " +
                         std::to_string(LircdCodeBits) + " bits";
                return false;
            }
            remote.*parameter.field = static_cast<int>(count);
            // The sum is checked after every count, so the order of the lines does not matter:
            // pre_data_bits 32 and then bits 40 make 72 and are refused at the second. The count
            // is already stored by then, so a remote that got false is not to be used.
            if (LircdAllBits(remote) > LircdCodeBits) {
                reason = "pre_data_bits, bits and post_data_bits are " +
                         std::to_string(LircdAllBits(remote)) + " together: lircd holds at most " +
                         std::to_string(LircdCodeBits);
                return false;
            }
            return true;
        }
    }
    for (const CodeParameter& parameter : CodeParameters) {
        if (key == parameter.name) {
            uint64_t code = 0;
            if (!value(1, code)) {
                return false;
            }
            remote.*parameter.field = code;
            return true;
        }
    }
    return true;
}

int LircdAllBits(const LircdRemote& remote) {
    return remote.preDataBits + remote.bits + remote.postDataBits;
}

std::vector<std::string> LircdRemoteWarnings(const LircdRemote& remote) {
    std::vector<std::string> warnings;
    const struct {
        const char* name;
        uint64_t data;
        const char* bitsName;
        int bits;
    } fields[] = {{"pre_data", remote.preData, "pre_data_bits", remote.preDataBits},
                  {"post_data", remote.postData, "post_data_bits", remote.postDataBits}};
    for (const auto& field : fields) {
        // With pre_data 0x1A5 and pre_data_bits 8 the warning names the low 8 bits, A5, the same
        // cut sendField makes in LircdCodeLight.
        if (!Fits(field.data, field.bits)) {
            warnings.push_back(std::string(field.name) + " " + Hex(field.data, 1) +
                               " holds more than its " + field.bitsName + " " +
                               std::to_string(field.bits) + ": lircd calls it invalid and sends " +
                               (field.bits == 0
                                    ? "none of it"
                                    : "its low " + std::to_string(field.bits) + " bits, " +
                                          Hex(Low(field.data, field.bits), 1)));
        }
    }
    return warnings;
}

// The checks run in a fixed order and the first that fails is the one told. The encoding comes
// first because one and zero mean a pulse and a space per bit only under SPACE_ENC.
std::string LircdOffField(const LircdRemote& remote) {
    if (!remote.otherEncoding.empty()) {
        return "flags " + remote.flags + ": its bits are sent as " + remote.otherEncoding +
               ", Sony's as SPACE_ENC";
    }
    const int64_t unit = SonyUnitMicroseconds;
    const int64_t header = SonyHeaderMicroseconds;
    if (!Sent(remote.header)) {
        return "no header (Sony's is " + std::to_string(header) + " " + std::to_string(unit) + ")";
    }
    if (!NearPair(remote.header, header, unit)) {
        return PairText("header", remote.header) + " (Sony's is " + std::to_string(header) + " " +
               std::to_string(unit) + ")";
    }
    bool asSony = NearPair(remote.one, 2 * unit, unit) && NearPair(remote.zero, unit, unit);
    // A remote with one and zero exchanged still sends Sony light; its codes are merely the
    // complement of Sony's. What counts is the light, so both ways pass.
    bool swapped = NearPair(remote.one, unit, unit) && NearPair(remote.zero, 2 * unit, unit);
    if (!asSony && !swapped) {
        return PairText("one", remote.one) + " and " + PairText("zero", remote.zero) +
               " (Sony's are " + std::to_string(2 * unit) + " " + std::to_string(unit) + " and " +
               std::to_string(unit) + " " + std::to_string(unit) + ", either way round)";
    }
    if (remote.plead != 0) {
        return "plead " + std::to_string(remote.plead) + " (a Sony frame has no leading pulse)";
    }
    const struct {
        const char* name;
        const LircdPair& pair;
    } extras[] = {{"pre", remote.pre}, {"post", remote.post}, {"foot", remote.foot}};
    for (const auto& extra : extras) {
        if (Sent(extra.pair)) {
            return PairText(extra.name, extra.pair) + " (a Sony frame has none)";
        }
    }
    int bits = LircdAllBits(remote);
    // Only the text for the message below: 5 bits of pre_data and 7 of code read "pre_data_bits 5
    // + bits 7".
    std::string parts = "bits " + std::to_string(remote.bits);
    if (remote.preDataBits > 0) {
        parts = "pre_data_bits " + std::to_string(remote.preDataBits) + " + " + parts;
    }
    if (remote.postDataBits > 0) {
        parts += " + post_data_bits " + std::to_string(remote.postDataBits);
    }
    // This pulse follows the last bit's space, and the gap supplies the darkness after it, so it
    // looks like one more Sony bit: one unit for a zero, two for a one. Hence 11 bits and a ptrail
    // count as 12 and pass, while 12 and a ptrail count as 13 and do not.
    if (remote.ptrail != 0) {
        if (!Near(remote.ptrail, unit) && !Near(remote.ptrail, 2 * unit)) {
            return "ptrail " + std::to_string(remote.ptrail) +
                   " (after the last bit's space, a Sony mark is " + std::to_string(unit) + " or " +
                   std::to_string(2 * unit) + ")";
        }
        ++bits;  // irrecord keeps a last bit that never changes as the trailing pulse
        parts += " + the mark of ptrail";
    }
    if (bits != 12 && bits != 15 && bits != 20) {
        return "codes of " + std::to_string(bits) + " bits (" + parts +
               "): a Sony code has 12, 15 or 20";
    }
    return "";
}

uint64_t LircdChangingBits(const LircdRemote& remote) {
    uint64_t changing = remote.toggleBitMask | remote.toggleMask | remote.repeatMask;
    int all = LircdAllBits(remote);
    // Place 1 is the first bit sent: of 12 bits, place 1 is bit 11 and place 12 is bit 0. The
    // range check skips 0, which means no toggle bit, and keeps the shift within the code.
    if (remote.toggleBit > 0 && remote.toggleBit <= all) {
        changing |= uint64_t{1} << (all - remote.toggleBit);
    }
    return Low(changing, all);
}

std::string LircdUnsentReason(const LircdRemote& remote, const std::vector<int64_t>& durations) {
    if (!remote.constLength) {
        return "";
    }
    int64_t length = 0;
    for (int64_t duration : durations) {
        length += duration;
    }
    // A signal exactly as long as the gap is still sent. Without a gap, any light at all is too
    // long; empty durations give "".
    if (length <= remote.gap) {
        return "";
    }
    return "lircd sends no light for it: with CONST_LENGTH the gap (" +
           (remote.gap == 0 ? std::string("none given") : std::to_string(remote.gap) + " us") +
           ") is the whole signal's length, and the signal lasts " + std::to_string(length) + " us";
}

std::vector<int64_t> LircdCodeLight(const LircdRemote& remote, uint64_t code,
                                    LircdSending sending) {
    if (!remote.otherEncoding.empty()) {
        return {};
    }
    int all = LircdAllBits(remote);
    // Kept apart from the inverted bits, unlike in LircdChangingBits, because toggle bits are set
    // to a state whatever the code holds, while the masks flip what is there.
    uint64_t toggleBits = remote.toggleBitMask;
    if (remote.toggleBit > 0 && remote.toggleBit <= all) {
        toggleBits |= uint64_t{1} << (all - remote.toggleBit);
    }
    // lircd turns the toggle state before every press: after its start the toggle bits are set.
    bool toggleState = sending != LircdSending::OtherPress;
    // A bit in both masks would be flipped twice, so the exclusive or leaves it alone: masks 3 and
    // 1 flip only bit 1.
    uint64_t inverted =
        sending == LircdSending::RepeatFrame ? remote.toggleMask ^ remote.repeatMask : 0;

    LightBuilder light;
    if (Sent(remote.header)) {
        light.Pulse(remote.header.pulse);
        light.Space(remote.header.space);
    }
    // No space follows, so this pulse runs into the first bit's: plead 500 before a bit of 600 600
    // is one pulse of 1100. A plead of 0 adds nothing.
    light.Pulse(remote.plead);
    int position = 0;  // of the bit on the air, from 0 for the first of pre_data
    // The position runs on from field to field, so the masks span all three: after 8 bits of
    // pre_data, the first of 4 code bits has position 8 and place bit 3.
    auto sendField = [&](uint64_t value, int bits) {
        value = Low(value, bits);
        for (int index = 0; index < bits; ++index, ++position) {
            // REVERSE turns the order inside a field, not the order of the fields: the value 1 in
            // 4 bits goes out as 0001, reversed as 1000. The places of the masks still follow the
            // order sent.
            int shift = remote.reverse ? index : bits - 1 - index;
            bool bit = ((value >> shift) & 1) != 0;
            uint64_t place = uint64_t{1} << (all - 1 - position);
            // Set first, inverted after: a toggle bit that a mask also names goes out as the
            // opposite of the toggle state.
            if ((toggleBits & place) != 0) {
                bit = toggleState;
            }
            if ((inverted & place) != 0) {
                bit = !bit;
            }
            const LircdPair& pair = bit ? remote.one : remote.zero;
            light.Pulse(pair.pulse);
            light.Space(pair.space);
        }
    };
    sendField(remote.preData, remote.preDataBits);
    if (Sent(remote.pre)) {
        light.Pulse(remote.pre.pulse);
        light.Space(remote.pre.space);
    }
    sendField(code, remote.bits);
    if (Sent(remote.post)) {
        light.Pulse(remote.post.pulse);
        light.Space(remote.post.space);
    }
    sendField(remote.postData, remote.postDataBits);
    // Without a ptrail the foot's space lengthens the last bit's space; without a foot either,
    // Frame drops that space.
    light.Pulse(remote.ptrail);
    if (Sent(remote.foot)) {
        light.Space(remote.foot.space);  // lircd sends the foot's space first
        light.Pulse(remote.foot.pulse);
    }
    return light.Frame();
}

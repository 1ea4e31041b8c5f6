#pragma once

// One remote of a lircd.conf as lircd reads its description, and the light lircd sends for one
// of its codes: |header|plead|pre_data|pre|code|post|post_data|ptrail|foot|gap|, each bit a pulse
// and a space (SPACE_ENC, lircd's encoding when the flags name none), the most significant bit of
// each field first unless the flags say REVERSE. What a remote is, is judged by that light.

#include <cstdint>
#include <string>
#include <vector>

struct LircdPair {
    int64_t pulse = 0;
    int64_t space = 0;
};

struct LircdRemote {
    std::string name;
    int line = 0;  // of its begin remote
    std::string flags;
    std::string otherEncoding;  // a flag that names an encoding other than SPACE_ENC
    bool reverse = false;
    bool constLength = false;  // the gap is the length of the whole signal
    int64_t gap = 0;
    int bits = 0;
    int preDataBits = 0;
    int postDataBits = 0;
    uint64_t preData = 0;
    uint64_t postData = 0;
    LircdPair header, one, zero, pre, post, foot;
    int64_t plead = 0;
    int64_t ptrail = 0;
    int toggleBit = 0;           // the obsolete form: the bit's place, from 1 for the first sent
    uint64_t toggleBitMask = 0;  // bits set to the toggle state, changing at every press
    uint64_t toggleMask = 0;     // bits inverted in every second frame of a press
    uint64_t repeatMask = 0;     // bits inverted in the repeated frames of a press
};

// Reads one line of the remote's description into it. Parameters that do not change the light
// (eps, gap, frequency, ...) and ones lircd does not know are passed over, as lircd passes them.
// False, with the reason, for a value that is no number or out of lircd's range.
bool ReadLircdParameter(LircdRemote& remote, const std::vector<std::string>& words,
                        std::string& reason);

// Every bit of a code: pre_data, code and post_data together (lircd holds 64).
int LircdAllBits(const LircdRemote& remote);

// What lircd itself calls invalid in the description and what it sends instead, one text each.
std::vector<std::string> LircdRemoteWarnings(const LircdRemote& remote);

// The field that keeps the remote's codes from being Sony frames, with Sony's value beside it;
// "" when its fields are Sony's.
std::string LircdOffField(const LircdRemote& remote);

// The bits lircd changes from one press or frame to the next (toggle bits and masks), as a mask
// of the positions sent; 0 for a remote that sends every press alike.
uint64_t LircdChangingBits(const LircdRemote& remote);

enum class LircdSending {
    FirstPress,  // the first frame of the first press after lircd starts, as irsimsend sends it
    OtherPress,  // the first frame of the next press: the toggle state turned
    RepeatFrame  // the second frame of the first press: toggle and repeat masks applied
};

// The light of one frame of the code, pulse first and alternating, the gap after it left off. A
// code wider than the remote's bits is sent with its low bits, as lircd sends it. A remote of
// another encoding than SPACE_ENC has none here.
std::vector<int64_t> LircdCodeLight(const LircdRemote& remote, uint64_t code, LircdSending sending);

// Why lircd sends no light at all for a signal of these durations; "" when it sends it. With
// CONST_LENGTH the gap is the whole signal's length, and lircd sends no signal longer than that.
std::string LircdUnsentReason(const LircdRemote& remote, const std::vector<int64_t>& durations);

// A key's light as an import judges it, and the lines of a file as an import reads them: the
// parts that every format shares.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sny/sony_messages.h"
#include "sny/text_lines.h"

namespace {

// A Sony frame by the format's definition: header 2400, then per bit a space of 600 and a mark
// of 600 (0) or 1200 (1).
std::vector<int64_t> Frame(const std::string& bits) {
    // Pulses sit at even indexes and spaces at odd ones, and the light starts and ends with a
    // pulse. A frame of 12 bits has 1 + 2 * 12 = 25 elements.
    std::vector<int64_t> light = {2400};
    for (char bit : bits) {
        light.push_back(600);
        light.push_back(bit == '1' ? 1200 : 600);
    }
    return light;
}

// Puts a space of `gap` and more light behind the first. Both lights must start and end with a
// pulse, or pulses and spaces would no longer alternate. `light` is a copy, so the caller's frame
// can be used again.
std::vector<int64_t> Then(std::vector<int64_t> light, int64_t gap,
                          const std::vector<int64_t>& more) {
    light.push_back(gap);
    light.insert(light.end(), more.begin(), more.end());
    return light;
}

// Light is cut into messages at its long spaces and every message is judged. One code must come
// out of all whole frames. Pieces that could belong to a Sony frame are only counted, but a
// message that could not refuses the whole light, even beside a good frame.
TEST(KeyLight, FramesThatAgreeAreTheCodeAndFragmentsBesideThemArePassedOver) {
    const std::string power = "101010010000";
    const std::vector<int64_t> frame = Frame(power);
    std::vector<int64_t> broken = frame;
    broken[5] = 1000;  // a mark between 0 and 1: the frame is no Sony frame
    std::vector<int64_t> split = frame;
    // Two elements go in, not one, so that everything behind them keeps its place as pulse or
    // space.
    split.insert(split.begin() + 3, {500, 100});  // a mark broken in two by a dropout
    const std::vector<int64_t> nec = {9000, 4500, 560, 560, 560, 1690, 560};
    // A space of 20000 parts two messages, one of 500 does not: the row with 500 is a single
    // message of 25 + 1 + 25 = 51 edges. When no message is a frame, the reason tells of the first
    // one, as with the 3 edges of the cut end {600, 600, 1200}.
    const struct {
        const char* what;
        std::vector<int64_t> light;
        bool isSony;
        int frames;
        int fragments;
        const char* reason;  // the start of it
    } cases[] = {
        {"one frame", frame, true, 1, 0, ""},
        {"three frames", Then(Then(frame, 20000, frame), 20000, frame), true, 3, 0, ""},
        {"a cut end before", Then({600, 600, 1200}, 20000, frame), true, 1, 1, ""},
        {"a broken frame after", Then(frame, 20000, broken), true, 1, 1, ""},
        {"a split mark between", Then(Then(frame, 20000, split), 20000, frame), true, 2, 1, ""},
        {"an element of no length joins its neighbours",
         {2400, 300, 0,   300, 1200, 600, 600, 600, 1200, 600, 600, 600, 1200, 600,
          600,  600, 600, 600, 1200, 600, 600, 600, 600,  600, 600, 600, 600},
         true,
         1,
         0,
         ""},
        {"two codes", Then(frame, 20000, Frame("101010000001100")), false, 0, 0,
         "frames of different codes, 101010010000 and 101010000001100"},
        // NEC's 4.5 ms space cuts its frame in two; neither part is a fragment of Sony light.
        {"an NEC frame beside", Then(frame, 20000, nec), false, 1, 0,
         "message 2 of 3 is no Sony message and no part of one (a pulse of 9000 us)"},
        {"a message longer than a frame beside",
         Then(frame, 20000, Then(Then(Frame("1111111"), 600, Frame("1111111")), 600, Frame("1"))),
         false, 1, 0,
         "message 2 of 2 is no Sony message and no part of one (35400 us long)"},  // 15000 + 600 +
                                                                                   // 15000 + 600 +
                                                                                   // 4200
        {"no frame", Then(frame, 500, frame), false, 0, 0, "not a Sony message: 51 edges"},
        {"no frame, in two messages", nec, false, 0, 0,
         "none of its 2 messages is a Sony message; the first: a pulse of 9000 us at edge 1"},
        {"only fragments", Then({600, 600, 1200}, 20000, broken), false, 0, 0,
         "none of its 2 messages is a Sony message; the first: 3 edges"},
        {"no light", {}, false, 0, 0, "no light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyLightJudgement judgement = JudgeKeyLight(c.light);
        EXPECT_EQ(judgement.isSony, c.isSony) << judgement.reason;
        // `frames` and `fragments` are compared only for light that is accepted; for the other
        // rows the reason decides.
        if (c.isSony) {
            EXPECT_EQ(judgement.bitCount, 12);
            std::string bits;
            // Positions in `bit` count from 1, and position 1 is the first bit sent, so the digits
            // come out in the order of `power`.
            for (int position = 1; position <= judgement.bitCount; ++position) {
                bits += judgement.bits.bit[position] != 0 ? '1' : '0';
            }
            EXPECT_EQ(bits, power);
            EXPECT_EQ(judgement.frames, c.frames);
            EXPECT_EQ(judgement.fragments, c.fragments);
        } else {
            // rfind from position 0 can match only at the start, so the reason may go on after the
            // expected text.
            EXPECT_EQ(judgement.reason.rfind(c.reason, 0), 0u) << judgement.reason;
        }
    }
}

// CR, LF and CR LF each end one line, but LF CR ends two: "one\n\n\rthree" has two empty lines in
// the middle. A last line needs no end. Ctrl-Z drops all that follows; directly after a line end
// it adds no empty line, while text before it on the same line still counts, as "two" does.
TEST(TextLines, LinesEndAsTheProgramEndsThemAndACtrlZEndsTheFile) {
    // The text with a NUL is built with its length, since a plain literal would stop at the NUL.
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\rtwo\r", {"one", "two"}},
        {"one\n\n\rthree", {"one", "", "", "three"}},
        {"one\r\n\r\nthree", {"one", "", "three"}},
        {"one\r\ntwo\x1a\r\nthree\r\n", {"one", "two"}},
        {"one\r\n\x1atwo", {"one"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        TextLines lines;
        lines.OpenText("text", c.text);
        std::vector<std::string> read;
        std::string line;
        while (lines.Next(line)) {
            read.push_back(line);
            EXPECT_EQ(lines.LineNumber(), static_cast<int>(read.size()));
        }
        // Asked after the loop, so that a reader that stopped on an error is not taken for one
        // that reached the end.
        EXPECT_FALSE(lines.Failed()) << lines.Error();
        EXPECT_EQ(read, c.lines) << c.text;
    }
}

}  // namespace

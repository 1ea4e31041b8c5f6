// The light sny takes a lircd.conf remote to send, against the light LIRC's irsimsend sends for
// the same description: every part of lircd's frame, bit orders and toggle states, also where
// the light is no Sony frame at all.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sny/format_text.h"
#include "sny/lircd_remote.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

// The pulse and space lengths of a simsend.out, consecutive ones of a kind added up, without
// the darkness after the last pulse.
std::vector<int64_t> Durations(const std::string& text) {
    std::vector<int64_t> durations;
    bool lastIsPulse = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::vector<std::string> words = Words(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
        if (words.size() != 2) {
            continue;
        }
        bool pulse = words[0] == "pulse";
        int64_t length = std::stoll(words[1]);
        if (!durations.empty() && pulse == lastIsPulse) {
            durations.back() += length;
        } else if (pulse || !durations.empty()) {
            durations.push_back(length);
        }
        lastIsPulse = pulse;
    }
    if (!durations.empty() && !lastIsPulse) {
        durations.pop_back();
    }
    return durations;
}

LircdRemote Read(const std::string& description) {
    LircdRemote remote;
    for (size_t at = 0; at < description.size();) {
        size_t end = description.find('\n', at);
        std::vector<std::string> words = Words(description.substr(at, end - at));
        at = end == std::string::npos ? description.size() : end + 1;
        std::string reason;
        if (!words.empty()) {
            EXPECT_TRUE(ReadLircdParameter(remote, words, reason)) << reason;
        }
    }
    return remote;
}

const char* const Timings = "header 2400 600\none 1200 600\nzero 600 600\ngap 100000\n";

TEST(LircdLight, EveryPartOfTheFrameAsIrsimsendSendsIt) {
    const struct {
        std::string parameters;
        uint64_t code;
    } cases[] = {
        {"bits 12\n", 0xA90},
        {"bits 12\nflags SPACE_ENC|REVERSE\n", 0x095},
        {"bits 7\npre_data_bits 3\npre_data 0x5\npost_data_bits 4\npost_data 0x9\n"
         "flags SPACE_ENC|REVERSE\n",
         0x21},
        {"bits 4\nplead 1000\npre_data_bits 2\npre_data 0x2\npre 700 800\npost 900 1000\n"
         "post_data_bits 2\npost_data 0x1\nptrail 1100\nfoot 1300 1400\n",
         0x9},
        {"bits 11\nptrail 600\n", 0x548},
        {"bits 12\nheader 2400 0\n", 0xA90},  // no header: both of its lengths are needed
        {"bits 6\none 600 1200\nzero 600 600\n", 0x2D},  // NEC-like: the space tells
        {"bits 12\ntoggle_bit_mask 0x801\n", 0x290},
        {"bits 12\ntoggle_bit 3\nflags SPACE_ENC|REVERSE\n", 0x000},
        {"bits 12\ntoggle_mask 0x003\n", 0xA90},  // the first frame keeps the code
        {"bits 7\npost_data_bits 0\npost_data 0x7\n", 0x54},
        {"bits 5\npre_data_bits 7\npre_data 0x154\n", 0x10},
        {"bits 4\n", 0x1D},  // wider than its bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        TempDir dir;
        std::string description = std::string(Timings) + c.parameters;
        std::string conf =
            dir.Write("remote.conf", "begin remote\nname r\n" + description + "begin codes\nkey " +
                                         Hex(c.code, 1) + "\nend codes\nend remote\n");
        ProgramResult sent = RunCommand({"irsimsend", conf}, dir.Path(""));
        ASSERT_EQ(sent.status, 0) << sent.err;
        std::vector<int64_t> light = Durations(dir.Read("simsend.out"));
        ASSERT_FALSE(light.empty());
        EXPECT_EQ(LircdCodeLight(Read(description), c.code, LircdSending::FirstPress), light);
    }
}

// irsimsend sends keys one after the other as presses of one lircd: the toggle state turns at
// every press, and frames after the first are repeats.
TEST(LircdLight, TogglingAsIrsimsendSendsTheNextPressAndTheRepeats) {
    const struct {
        std::string parameters;
        const char* options;  // irsimsend's: -c 2 sends two frames of one press
        LircdSending second;
    } cases[] = {
        {"bits 12\ntoggle_bit_mask 0x800\n", "", LircdSending::OtherPress},
        {"bits 12\ntoggle_bit 12\nflags SPACE_ENC|REVERSE\n", "", LircdSending::OtherPress},
        {"bits 12\ntoggle_mask 0x801\n", "-c2", LircdSending::RepeatFrame},
        {"bits 12\nrepeat_mask 0x00F\n", "-c2", LircdSending::RepeatFrame},
    };
    const uint64_t code = 0xA90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        TempDir dir;
        std::string description = std::string(Timings) + c.parameters;
        bool twoPresses = std::string(c.options).empty();
        std::string codes =
            "first " + Hex(code, 1) + "\n" + (twoPresses ? "second " + Hex(code, 1) + "\n" : "");
        std::string conf =
            dir.Write("remote.conf", "begin remote\nname r\n" + description + "begin codes\n" +
                                         codes + "end codes\nend remote\n");
        std::vector<std::string> command = {"irsimsend"};
        if (!twoPresses) {
            command.push_back(c.options);
        }
        command.push_back(conf);
        ProgramResult sent = RunCommand(command, dir.Path(""));
        ASSERT_EQ(sent.status, 0) << sent.err;
        LircdRemote remote = Read(description);
        std::vector<int64_t> first = LircdCodeLight(remote, code, LircdSending::FirstPress);
        std::vector<int64_t> second = LircdCodeLight(remote, code, c.second);
        EXPECT_NE(first, second);
        // The two frames with the gap between them.
        std::vector<int64_t> light = Durations(dir.Read("simsend.out"));
        ASSERT_EQ(light.size(), first.size() + 1 + second.size());
        EXPECT_EQ(std::vector<int64_t>(light.begin(), light.begin() + first.size()), first);
        EXPECT_EQ(std::vector<int64_t>(light.end() - second.size(), light.end()), second);
    }
}

}  // namespace

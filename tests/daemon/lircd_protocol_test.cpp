// lircd's protocol as its clients read it: words split at runs of blanks, directives without
// regard to case, and every reply packet byte for byte in the layout of lircd(8).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/lircd_protocol.h"

namespace {

// Checks the text side of the protocol alone, without remotes or a socket. ParseLircdCommand turns
// a line into a directive and its words, and the Lircd packet functions turn results back into
// text, which is compared whole. Parsing does not judge the words: a directive is recognised
// whatever number of arguments follows it.
TEST(LircdProtocol, SplitsCommandsAtRunsOfBlanksAndTakesDirectivesInAnyCase) {
    // The words keep the client's spelling, directive included. Tabs count as blanks, and blanks
    // at either end make no empty word. A line without words is Missing, not Unknown. The NUL case
    // is built with its length, because a plain literal would end at the NUL and become a valid
    // LIST.
    const struct {
        std::string line;
        LircdDirective directive;
        std::vector<std::string> words;
    } cases[] = {
        {"SEND_ONCE tv power", LircdDirective::SendOnce, {"SEND_ONCE", "tv", "power"}},
        {"send_once tv power 5", LircdDirective::SendOnce, {"send_once", "tv", "power", "5"}},
        {"  Send_Start\t tv  volume_up \t",
         LircdDirective::SendStart,
         {"Send_Start", "tv", "volume_up"}},
        {"SEND_STOP tv volume_up", LircdDirective::SendStop, {"SEND_STOP", "tv", "volume_up"}},
        // irsend LIST tv "" sends a blank after the remote.
        {"LIST tv ", LircdDirective::List, {"LIST", "tv"}},
        {"LIST  ", LircdDirective::List, {"LIST"}},
        {"version", LircdDirective::Version, {"version"}},
        {"SET_TRANSMITTERS 1 3", LircdDirective::SetTransmitters, {"SET_TRANSMITTERS", "1", "3"}},
        {"SIMULATE x", LircdDirective::Simulate, {"SIMULATE", "x"}},
        {"SET_INPUTLOG /tmp/x", LircdDirective::SetInputlog, {"SET_INPUTLOG", "/tmp/x"}},
        {"DRV_OPTION a b", LircdDirective::DrvOption, {"DRV_OPTION", "a", "b"}},
        {"SEND_ONCEX tv", LircdDirective::Unknown, {"SEND_ONCEX", "tv"}},
        {std::string("LIST\0", 5), LircdDirective::Unknown, {std::string("LIST\0", 5)}},
        {"\x01\xff garbage", LircdDirective::Unknown, {"\x01\xff", "garbage"}},
        {"", LircdDirective::Missing, {}},
        {" \t ", LircdDirective::Missing, {}},
    };
    for (const auto& c : cases) {
        // Printed with escapes, so that tabs, the NUL and the other control bytes can be read in a
        // failure.
        SCOPED_TRACE(testing::PrintToString(c.line));
        LircdCommand command = ParseLircdCommand(c.line);
        EXPECT_EQ(command.directive, c.directive);
        EXPECT_EQ(command.words, c.words);
    }
}

TEST(LircdProtocol, RepliesEchoTheLineAndCountTheirDataLines) {
    // Two blanks in a row stay two in the echo, since the line is not put together again from its
    // words. The SIGHUP packet answers no command and so has neither echo nor SUCCESS.
    const struct {
        std::string packet;
        std::string expected;
    } cases[] = {
        {LircdSuccess("SEND_ONCE tv power"), "BEGIN\nSEND_ONCE tv power\nSUCCESS\nEND\n"},
        {LircdSuccess("send_once  tv power "), "BEGIN\nsend_once  tv power \nSUCCESS\nEND\n"},
        {LircdData("LIST", {"tv", "av-receiver"}),
         "BEGIN\nLIST\nSUCCESS\nDATA\n2\ntv\nav-receiver\nEND\n"},
        // No data at all: no DATA section.
        {LircdData("LIST", {}), "BEGIN\nLIST\nSUCCESS\nEND\n"},
        {LircdError("LIST x", "unknown remote: \"x\""),
         "BEGIN\nLIST x\nERROR\nDATA\n1\nunknown remote: \"x\"\nEND\n"},
        {LircdSighupPacket(), "BEGIN\nSIGHUP\nEND\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.packet, c.expected);
    }
}

TEST(LircdProtocol, BroadcastsACodeInSixteenHexDigitsAndTheFrameInTwo) {
    // The hex digits are lower case, and the key comes before the remote.
    EXPECT_EQ(LircdBroadcast(0x290, 0, "mute", "tv"), "0000000000000290 00 mute tv\n");
    EXPECT_EQ(LircdBroadcast(0xA90, 0x2a, "power", "tv"), "0000000000000a90 2a power tv\n");
    EXPECT_EQ(LircdBroadcast(0xfffff, 0xff, "play", "blu-ray"),
              "00000000000fffff ff play blu-ray\n");
}

}  // namespace

// Every command of lircd's protocol judged against the remotes served: the reply packets and
// lircd's reasons, and the sends and stops handed to the radio's queue.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/lircd_commands.h"
#include "daemon/lircd_protocol.h"
#include "remote_fixture.h"

namespace {

// Each test passes one command line to AnswerCommand and checks the CommandAnswer that comes back.
// The outcome decides what is read from it: Answered brings a finished reply packet, Send and Stop
// a RadioSend, SetTransmitters an emitter mask. The tests share these remotes, so names, codes and
// bits are judged against one table. tv holds both power and Power, so a lookup without regard to
// case has two candidates, and empty has no keys.
const std::vector<Remote> Remotes = {
    MakeRemote("tv", {{"power", "101010010000"},
                      {"volume_up", "010010010000"},
                      {"mute", "001010010000"},
                      {"Power", "111111111111"}}),
    MakeRemote("blu-ray", {{"play", "01011000101101000111"}}),
    MakeRemote("empty", {}),
};

constexpr int Client = 7;

// Takes the packet out of an answer that must be given at once. A wrong outcome is recorded
// without ending the test, so the caller still compares the reply and goes on.
std::string Reply(const std::string& line) {
    CommandAnswer answer = AnswerCommand(Remotes, Client, line, "1.2.3");
    EXPECT_EQ(answer.outcome, CommandOutcome::Answered) << line;
    return answer.reply;
}

// The line goes in exactly as sent, blanks included. DATA is fixed at 1, so the reason has to be a
// single line.
std::string Error(const std::string& line, const std::string& reason) {
    return "BEGIN\n" + line + "\nERROR\nDATA\n1\n" + reason + "\nEND\n";
}

TEST(LircdCommands, AnswersListAndVersionAtOnce) {
    // A code is the key's digits read as one binary number, first digit highest: 1010 1001 0000 is
    // 0xa90, padded to sixteen hex digits. DATA counts the lines after it, and a remote without
    // keys gets no DATA section. Blanks at the end are echoed but make no word; a word too many is
    // refused.
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"LIST", "BEGIN\nLIST\nSUCCESS\nDATA\n3\ntv\nblu-ray\nempty\nEND\n"},
        {"LIST  ", "BEGIN\nLIST  \nSUCCESS\nDATA\n3\ntv\nblu-ray\nempty\nEND\n"},
        {"LIST tv ",
         "BEGIN\nLIST tv \nSUCCESS\nDATA\n4\n0000000000000a90 power\n0000000000000490 volume_up\n"
         "0000000000000290 mute\n0000000000000fff Power\nEND\n"},
        // Names as lircd compares them, without regard to case: the first key of the name.
        {"list TV POWER", "BEGIN\nlist TV POWER\nSUCCESS\nDATA\n1\n0000000000000a90 power\nEND\n"},
        {"LIST blu-ray play",
         "BEGIN\nLIST blu-ray play\nSUCCESS\nDATA\n1\n0000000000058b47 play\nEND\n"},
        {"LIST empty", "BEGIN\nLIST empty\nSUCCESS\nEND\n"},
        {"LIST radio", Error("LIST radio", "unknown remote: \"radio\"")},
        {"LIST tv eject", Error("LIST tv eject", "unknown code: \"eject\"")},
        {"LIST tv power more", Error("LIST tv power more", "bad send packet")},
        {"VERSION", "BEGIN\nVERSION\nSUCCESS\nDATA\n1\n1.2.3\nEND\n"},
        {"version ", "BEGIN\nversion \nSUCCESS\nDATA\n1\n1.2.3\nEND\n"},
        {"VERSION 2", Error("VERSION 2", "bad send packet")},
        {"FLY tv", Error("FLY tv", "unknown command: \"FLY\"")},
        {"", Error("", "bad send packet")},
        {"   ", Error("   ", "bad send packet")},
        {"SIMULATE 0000000000000a90 00 power tv",
         Error("SIMULATE 0000000000000a90 00 power tv", "SIMULATE command is disabled")},
        {"SET_INPUTLOG /tmp/log",
         Error("SET_INPUTLOG /tmp/log",
               "SET_INPUTLOG is not served: no client makes rodazirod write a file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Reply(c.line), c.reply);
    }
}

TEST(LircdCommands, RefusesSendsWithLircdsReasons) {
    // A missing remote is reported before a missing code. A count is made of digits alone and is
    // reported as a number, so 0601 becomes 601; eight digits are still a number too large, ten
    // are a bad packet. Transmitters are numbered from 1, so 0 is invalid, and 33 has a reason of
    // its own.
    const struct {
        std::string line;
        std::string reason;
    } cases[] = {
        {"SEND_ONCE", "remote missing"},
        {"SEND_ONCE tv", "code missing"},
        {"SEND_ONCE radio power", "unknown remote: \"radio\""},
        {"SEND_ONCE tv eject", "unknown code: \"eject\""},
        {"SEND_ONCE tv power 601", "too many repeats: \"601\" > \"600\""},
        {"SEND_ONCE tv power 0601", "too many repeats: \"601\" > \"600\""},
        {"SEND_ONCE tv power 99999999", "too many repeats: \"99999999\" > \"600\""},
        {"SEND_ONCE tv power -1", "bad send packet"},
        {"SEND_ONCE tv power +1", "bad send packet"},
        {"SEND_ONCE tv power two", "bad send packet"},
        {"SEND_ONCE tv power 5x", "bad send packet"},
        {"SEND_ONCE tv power 1234567890", "bad send packet"},
        {"SEND_ONCE tv power 5 6", "bad send packet"},
        {"SEND_START", "remote missing"},
        {"SEND_START tv eject", "unknown code: \"eject\""},
        {"SEND_START tv power 5", "bad send packet"},
        {"SEND_STOP radio power", "unknown remote: \"radio\""},
        {"SEND_STOP tv eject", "unknown code: \"eject\""},
        {"SEND_STOP tv power more", "bad send packet"},
        {"SET_TRANSMITTERS", "no arguments given"},
        {"SET_TRANSMITTERS 0", "invalid argument"},
        {"SET_TRANSMITTERS 1 x", "invalid argument"},
        {"SET_TRANSMITTERS -1", "invalid argument"},
        {"SET_TRANSMITTERS 33", "cannot support more than 32 transmitters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Reply(c.line), Error(c.line, c.reason));
    }
}

// SEND_ONCE n sends 1 + max(n, 2) frames, lircd's count for a remote with min_repeat 2.
TEST(LircdCommands, HandsSendsToTheQueueWithTheirFrames) {
    // By that count 0, 1, 2 and no number give 1 + 2 = 3 frames, 5 gives 6 and the highest number,
    // 600, gives 601. SEND_START takes no number and gets 600. The expected names are in the
    // table's spelling, not the client's.
    const struct {
        std::string line;
        SendKind kind;
        std::string remote;
        std::string key;
        int frames;
    } cases[] = {
        {"SEND_ONCE tv power", SendKind::Once, "tv", "power", 3},
        {"send_once TV POWER 0", SendKind::Once, "tv", "power", 3},
        {"SEND_ONCE tv power 1", SendKind::Once, "tv", "power", 3},
        {"SEND_ONCE tv power 2", SendKind::Once, "tv", "power", 3},
        {"SEND_ONCE tv power 5", SendKind::Once, "tv", "power", 6},
        {"SEND_ONCE tv power 600", SendKind::Once, "tv", "power", 601},
        {"SEND_ONCE tv Volume_Up", SendKind::Once, "tv", "volume_up", 3},
        {"SEND_ONCE BLU-RAY play", SendKind::Once, "blu-ray", "play", 3},
        {"SEND_START tv volume_up", SendKind::Repeat, "tv", "volume_up", 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CommandAnswer answer = AnswerCommand(Remotes, Client, c.line, "1.2.3");
        ASSERT_EQ(answer.outcome, CommandOutcome::Send);
        const RadioSend& send = answer.send;
        EXPECT_EQ(send.client, Client);
        EXPECT_EQ(send.line, c.line);
        EXPECT_EQ(send.kind, c.kind);
        EXPECT_EQ(send.remote, c.remote);
        EXPECT_EQ(send.key, c.key);
        EXPECT_EQ(send.frames, c.frames);
        // Looked up by the expected names, not by those in the answer, so a send with the wrong
        // key is compared with the right key's bits.
        const Remote* remote = FindRemote(Remotes, c.remote);
        const RemoteKey* key = FindKey(*remote, c.key);
        EXPECT_EQ(send.bitCount, remote->bitCount);
        // Bits are counted from 1: bit[1] to bit[bitCount] are compared and element 0 is left out.
        EXPECT_TRUE(
            std::equal(send.bits.bit + 1, send.bits.bit + 1 + send.bitCount, key->bits.bit + 1));
    }
}

TEST(LircdCommands, HandsStopsAndEmittersOn) {
    // The names come out in the table's spelling, while send.line keeps what the client wrote.
    CommandAnswer stop = AnswerCommand(Remotes, Client, "SEND_STOP TV VOLUME_UP", "");
    ASSERT_EQ(stop.outcome, CommandOutcome::Stop);
    EXPECT_EQ(stop.send.remote, "tv");
    EXPECT_EQ(stop.send.key, "volume_up");
    EXPECT_EQ(stop.send.line, "SEND_STOP TV VOLUME_UP");
    // Unlike the sends, a stop may leave out its names; it is passed on with both empty.
    CommandAnswer any = AnswerCommand(Remotes, Client, "SEND_STOP", "");
    ASSERT_EQ(any.outcome, CommandOutcome::Stop);
    EXPECT_EQ(any.send.remote, "");
    EXPECT_EQ(any.send.key, "");

    // Transmitter n sets bit n - 1: 1, 3 and 4 give 0x1 + 0x4 + 0x8 = 0xd, and 32 the highest bit.
    // A number given twice sets its bit once, where adding would turn 2 2 into 0x4.
    const struct {
        std::string line;
        uint32_t mask;
    } emitters[] = {
        {"SET_TRANSMITTERS 1", 0x1},
        {"SET_TRANSMITTERS 1 3 4", 0xd},
        {"set_transmitters 32", 0x80000000},
        {"SET_TRANSMITTERS 2 2", 0x2},
    };
    for (const auto& c : emitters) {
        SCOPED_TRACE(c.line);
        CommandAnswer answer = AnswerCommand(Remotes, Client, c.line, "");
        ASSERT_EQ(answer.outcome, CommandOutcome::SetTransmitters);
        EXPECT_EQ(answer.emitterMask, c.mask);
        EXPECT_EQ(answer.send.line, c.line);
    }
}

}  // namespace

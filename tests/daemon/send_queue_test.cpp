// The radio's queue: sends served in the order they came, SEND_START's repeat with its fewest
// and most frames, SEND_STOP and the busy refusals as lircd gives them, clients that go, and the
// end.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/lircd_protocol.h"
#include "daemon/send_queue.h"

namespace {

// The second field is the client's whole line, which the reply quotes back, so it must match the
// text given to LircdSuccess or LircdError in the checks. The key's name is what tells the sends
// apart here.
RadioSend Once(int client, const std::string& key, int frames) {
    return {client, "SEND_ONCE tv " + key, SendKind::Once, "tv", key, 12, {}, frames};
}

// The frame count is a ceiling for a repeat that nobody stops, where for Once it is the exact
// number to send.
RadioSend Repeat(int client, const std::string& key) {
    return {client, "SEND_START tv " + key, SendKind::Repeat, "tv", key, 12, {}, MostRepeatFrames};
}

// The radio at work: frames sent, each by the key it belonged to, and the replies in order.
struct Radio {
    SendQueue queue;
    std::vector<std::string> frames;
    std::vector<QueueReply> replies;

    // Sends up to `most` frames; false when the queue had nothing more to send.
    bool Send(int most) {
        for (int frame = 0; frame < most; ++frame) {
            // NextFrame gives the send whose frame is due, and FrameSent then counts that frame
            // and adds the replies it brings about. The key is noted before FrameSent, since that
            // call may finish the send the pointer leads to.
            const RadioSend* send = queue.NextFrame();
            if (send == nullptr) {
                return false;
            }
            frames.push_back(send->key);
            queue.FrameSent(replies);
        }
        return true;
    }
    void Offer(const RadioSend& send) {
        std::string refusal;
        // A refusal comes back from Offer at once and goes into the same list as the later
        // replies, so a test can check the order of both.
        if (!queue.Offer(send, refusal)) {
            replies.push_back({send.client, refusal});
        }
    }
    int Count(const std::string& key) const {
        return static_cast<int>(std::count(frames.begin(), frames.end(), key));
    }
};

// Writes out runs of frames: {"power", 3}, {"mute", 6} becomes three times "power", then six times
// "mute".
std::vector<std::string> Frames(const std::vector<std::pair<std::string, int>>& runs) {
    std::vector<std::string> frames;
    for (const auto& [key, count] : runs) {
        frames.insert(frames.end(), static_cast<size_t>(count), key);
    }
    return frames;
}

// The three sends make 12 frames. After the first 3 only client 1 has its answer, and the request
// for 100 more runs out after the other 9, hence the false.
TEST(SendQueue, ServesSendsInTheOrderTheyCameAndAnswersEachAfterItsLastFrame) {
    Radio radio;
    radio.Offer(Once(1, "power", 3));
    radio.Offer(Once(2, "mute", 6));
    radio.Offer(Once(3, "power", 3));
    EXPECT_TRUE(radio.queue.AwaitsReply(2));
    radio.Send(3);
    ASSERT_EQ(radio.replies.size(), 1u);
    EXPECT_EQ(radio.replies[0].client, 1);
    EXPECT_EQ(radio.replies[0].packet, LircdSuccess("SEND_ONCE tv power"));
    EXPECT_FALSE(radio.queue.AwaitsReply(1));
    EXPECT_FALSE(radio.Send(100));
    EXPECT_EQ(radio.frames, Frames({{"power", 3}, {"mute", 6}, {"power", 3}}));
    ASSERT_EQ(radio.replies.size(), 3u);
    EXPECT_EQ(radio.replies[1].client, 2);
    EXPECT_EQ(radio.replies[2].client, 3);
    EXPECT_TRUE(radio.queue.Idle());
}

// A stop before the fewest frames are out lets the repeat go on until they are, while a later one
// ends it where it stands, at 3 or 22. Without a stop it ends by itself at MostRepeatFrames.
TEST(SendQueue, RepeatsFromTheFirstFrameOnUntilStoppedWithinItsFewestAndMostFrames) {
    const struct {
        const char* name;
        int framesBeforeStop;  // -1: no SEND_STOP
        int frames;
    } cases[] = {
        {"stopped at once", 0, FewestFrames},    {"stopped after one", 1, FewestFrames},
        {"stopped after three", 3, 3},           {"stopped after twenty-two", 22, 22},
        {"never stopped", -1, MostRepeatFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Radio radio;
        radio.Offer(Repeat(1, "volume_up"));
        if (c.framesBeforeStop > 0) {
            radio.Send(c.framesBeforeStop);
        }
        // SUCCESS once the first frame is out, not at the end.
        ASSERT_EQ(radio.replies.size(), c.framesBeforeStop > 0 ? 1u : 0u);
        if (c.framesBeforeStop >= 0) {
            EXPECT_EQ(radio.queue.Stop("SEND_STOP tv volume_up", "tv", "volume_up"),
                      LircdSuccess("SEND_STOP tv volume_up"));
        }
        // False means that the queue ran dry within 1000 frames, so the repeat did end. The one
        // reply counted below is SEND_START's, as Stop returns its own answer directly.
        EXPECT_FALSE(radio.Send(1000));
        EXPECT_EQ(radio.Count("volume_up"), c.frames);
        ASSERT_EQ(radio.replies.size(), 1u);
        EXPECT_EQ(radio.replies[0].packet, LircdSuccess("SEND_START tv volume_up"));
    }
}

// Clients 3 and 4 are accepted at first, because the repeat ahead of them has not begun. Its first
// frame turns them away, which is why their refusals come after the answers to 1 and 2. Clients 5
// and 6 are refused as they ask. The reason differs by kind: "busy: repeating" for a single send,
// "already repeating" for a repeat.
TEST(SendQueue, RefusesSendsWhileRepeatingAndThoseQueuedBehindARepeat) {
    Radio radio;
    radio.Offer(Once(1, "power", 3));
    radio.Offer(Repeat(2, "volume_up"));
    radio.Offer(Once(3, "mute", 3));
    radio.Offer(Repeat(4, "mute"));
    radio.Send(4);  // power's three, then the repeat's first
    radio.Offer(Once(5, "mute", 3));
    radio.Offer(Repeat(6, "power"));
    std::vector<std::pair<int, std::string>> replies;
    for (const QueueReply& reply : radio.replies) {
        replies.push_back({reply.client, reply.packet});
    }
    std::vector<std::pair<int, std::string>> expected = {
        {1, LircdSuccess("SEND_ONCE tv power")},
        {2, LircdSuccess("SEND_START tv volume_up")},
        {3, LircdError("SEND_ONCE tv mute", "busy: repeating")},
        {4, LircdError("SEND_START tv mute", "already repeating")},
        {5, LircdError("SEND_ONCE tv mute", "busy: repeating")},
        {6, LircdError("SEND_START tv power", "already repeating")},
    };
    EXPECT_EQ(replies, expected);
    // Empty names stop whatever repeat is going on. One of its frames is out, so two more follow
    // to make the three checked below, and no mute frame is sent.
    EXPECT_EQ(radio.queue.Stop("SEND_STOP", "", ""), LircdSuccess("SEND_STOP"));
    radio.Send(1000);
    EXPECT_EQ(radio.frames, Frames({{"power", 3}, {"volume_up", 3}}));
}

TEST(SendQueue, StopsOnlyTheRepeatItNamesAsLircdDoes) {
    const struct {
        std::string remote;
        std::string key;
        std::string reason;  // "" for SUCCESS
    } cases[] = {
        {"tv", "volume_up", ""},
        {"", "", ""},
        {"TV", "Volume_Up", ""},
        {"av", "volume_up", "specified remote does not match"},
        {"tv", "mute", "specified code does not match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote + " " + c.key);
        Radio radio;
        radio.Offer(Repeat(1, "volume_up"));
        // Five frames are past the fewest, so an accepted stop leaves the count at exactly 5, and
        // a refused one shows by the repeat running to its most.
        radio.Send(5);
        // With both names empty the line ends in two spaces, and the reply must quote it
        // unchanged.
        std::string line = "SEND_STOP " + c.remote + " " + c.key;
        EXPECT_EQ(radio.queue.Stop(line, c.remote, c.key),
                  c.reason.empty() ? LircdSuccess(line) : LircdError(line, c.reason));
        radio.Send(1000);
        EXPECT_EQ(radio.Count("volume_up"), c.reason.empty() ? 5 : MostRepeatFrames);
    }
}

// A send that is not a repeat does not count for SEND_STOP, even while its frames go out. A repeat
// waiting its turn does count: the stop succeeds at once, yet the repeat still sends its fewest
// frames when its turn comes.
TEST(SendQueue, StopsARepeatStillQueuedAfterItsFewestFramesAndRefusesAStopWithNone) {
    Radio radio;
    EXPECT_EQ(radio.queue.Stop("SEND_STOP tv power", "tv", "power"),
              LircdError("SEND_STOP tv power", "not repeating"));
    radio.Offer(Once(1, "power", 3));
    radio.Send(1);
    EXPECT_EQ(radio.queue.Stop("SEND_STOP tv power", "tv", "power"),
              LircdError("SEND_STOP tv power", "not repeating"));
    radio.Offer(Repeat(2, "mute"));
    EXPECT_EQ(radio.queue.Stop("SEND_STOP tv mute", "tv", "mute"),
              LircdSuccess("SEND_STOP tv mute"));
    radio.Send(1000);
    EXPECT_EQ(radio.frames, Frames({{"power", 3}, {"mute", FewestFrames}}));
}

// Client 1 owns both the send going on and one in the queue. The first still runs to its full 4
// frames, the second is never sent, and client 2's send between them is untouched.
TEST(SendQueue, DropsTheSendsOfAClientThatWentAndFinishesTheOneGoingOn) {
    Radio radio;
    radio.Offer(Once(1, "power", 4));
    radio.Offer(Once(2, "mute", 3));
    radio.Offer(Once(1, "volume_up", 3));
    radio.Send(2);
    radio.queue.DropClient(1);
    // False at once, although two of this client's frames are still to go out.
    EXPECT_FALSE(radio.queue.AwaitsReply(1));
    EXPECT_TRUE(radio.queue.AwaitsReply(2));
    radio.Send(1000);
    EXPECT_EQ(radio.frames, Frames({{"power", 4}, {"mute", 3}}));
    ASSERT_EQ(radio.replies.size(), 2u);
    EXPECT_EQ(radio.replies[1].client, 2);
    // The reply of the client that went goes to nobody.
    EXPECT_NE(radio.replies[0].client, 1);
    EXPECT_NE(radio.replies[0].client, 2);
}

// A send cut short gets the error even though its fewest frames went out. With two of three sent,
// the last frame completes the send as asked, so it is answered with SUCCESS.
TEST(SendQueue, AtTheEndRefusesWhatWaitsAndCutsTheSendGoingOnAfterItsFewestFrames) {
    const struct {
        const char* name;
        int framesBefore;
        int frames;
        bool cut;
    } cases[] = {
        {"one frame out of six", 1, FewestFrames, true},
        {"four out of six", 4, 4, true},
        {"three of three", 2, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Radio radio;
        radio.Offer(Once(1, "power", c.cut ? 6 : 3));
        radio.Offer(Once(2, "mute", 3));
        radio.Send(c.framesBefore);
        radio.queue.EndAll("rodazirod is ending", radio.replies);
        // An offer made after EndAll is refused with the same reason, so nothing new can hold up
        // the end.
        radio.Offer(Once(3, "mute", 3));
        radio.Send(1000);
        EXPECT_EQ(radio.frames, Frames({{"power", c.frames}}));
        std::vector<std::pair<int, std::string>> replies;
        for (const QueueReply& reply : radio.replies) {
            replies.push_back({reply.client, reply.packet});
        }
        // Client 2 is refused by EndAll itself, while client 1 may be answered only after more
        // frames. Sorting by client lets one expected list serve all three cases.
        std::sort(replies.begin(), replies.end());
        std::string powerLine = "SEND_ONCE tv power";
        std::vector<std::pair<int, std::string>> expected = {
            {1, c.cut ? LircdError(powerLine, "rodazirod is ending") : LircdSuccess(powerLine)},
            {2, LircdError("SEND_ONCE tv mute", "rodazirod is ending")},
            {3, LircdError("SEND_ONCE tv mute", "rodazirod is ending")},
        };
        EXPECT_EQ(replies, expected);
    }
}

// Unlike EndAll, this does not wait for the fewest frames: with one of three sent the queue is
// idle at once. The send going on is answered first, then the one that waits.
TEST(SendQueue, AFailedTransmissionRefusesTheSendGoingOnAndAllThatWait) {
    Radio radio;
    radio.Offer(Once(1, "power", 3));
    radio.Offer(Once(2, "mute", 3));
    radio.Send(1);
    radio.queue.FailAll("transmission failed", radio.replies);
    EXPECT_TRUE(radio.queue.Idle());
    ASSERT_EQ(radio.replies.size(), 2u);
    EXPECT_EQ(radio.replies[0].packet, LircdError("SEND_ONCE tv power", "transmission failed"));
    EXPECT_EQ(radio.replies[1].packet, LircdError("SEND_ONCE tv mute", "transmission failed"));
}

}  // namespace

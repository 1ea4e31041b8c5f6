#pragma once

// The radio's queue: sends from several clients served one after another in the order they
// came, and the one repeat that SEND_START begins, as lircd serves them. A client has at most one
// send waiting for its reply (it asks nothing more until then), so the queue holds at most one
// send a client.

#include <deque>
#include <string>
#include <vector>

#include "common/bit_pattern.h"

// lircd's limit on the frames after the first (its repeat_max), and the frames after the first
// that it sends at least for a remote with min_repeat 2, which sny export --to lircd writes.
inline constexpr int MostRepeats = 600;
inline constexpr int FewestRepeats = 2;
// SEND_START repeats until SEND_STOP, at least the fewest frames and at most lircd's cap.
inline constexpr int FewestFrames = 1 + FewestRepeats;
inline constexpr int MostRepeatFrames = MostRepeats;

enum class SendKind { Once, Repeat };

struct RadioSend {
    int client;
    std::string line;  // the command line, for the reply
    SendKind kind;
    std::string remote;  // the names as the files give them
    std::string key;
    int bitCount;
    BitPattern bits;
    int frames;  // a SEND_ONCE: every frame it sends; a SEND_START: the most
};

// A reply that the queue owes a client.
struct QueueReply {
    int client;
    std::string packet;
};

class SendQueue {
  public:
    // A send asked for: queued, or false with the reply that refuses it (busy repeating).
    bool Offer(const RadioSend& send, std::string& refusal);

    // SEND_STOP of this remote and key ("" for either: any), for the command line: the reply.
    // It stops the repeat going on, or the SEND_START next in the queue, after its fewest frames.
    std::string Stop(const std::string& line, const std::string& remote, const std::string& key);

    // The send whose frame goes out next, or nullptr when the radio has nothing to send. The
    // frame is sent, then FrameSent says so.
    const RadioSend* NextFrame();
    // The replies that are due after the frame: the SUCCESS of a SEND_ONCE whose last frame it
    // was or of a SEND_START whose first it was, and then the refusals of the sends queued behind
    // a repeat that has begun.
    void FrameSent(std::vector<QueueReply>& replies);

    // A client that has gone: its sends waiting are dropped; the one going on goes on.
    void DropClient(int client);

    // The end: the send going on stops after its fewest frames; every send still waiting gets
    // an ERROR with the reason, and so does a SEND_ONCE cut short, once its last frame is out.
    void EndAll(const std::string& reason, std::vector<QueueReply>& replies);
    // A transmission that failed: the send going on and every one waiting get an ERROR.
    void FailAll(const std::string& reason, std::vector<QueueReply>& replies);

    // Whether a client's send waits for its reply (queued, or going on and not yet answered).
    bool AwaitsReply(int client) const;
    bool Idle() const { return !going && waiting.empty(); }

  private:
    struct Entry {
        RadioSend send;
        bool stopAsked;  // a SEND_START that sends no more than its fewest frames
    };

    bool Repeating() const { return going && current.send.kind == SendKind::Repeat; }
    bool CurrentDone() const;
    // The current send is over: its reply, unless it had it.
    void Finish(std::vector<QueueReply>& replies);

    std::deque<Entry> waiting;
    bool going = false;
    Entry current{};
    int framesSent = 0;
    bool answered = false;  // the client of the current send has its reply
    bool ending = false;
    std::string endReason;
};

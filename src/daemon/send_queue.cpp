/*
 * Puts the radio's sends in order and decides which reply each client gets and when. Offer adds a
 * send at the back, NextFrame moves the front one into current, and the caller sends one frame and
 * then calls FrameSent, which counts it and closes the send once CurrentDone holds. The flag going
 * tells whether current is live, and answered keeps a command from getting two replies. Nothing is
 * written to a client here: replies are handed back for the caller to deliver.
 */
#include "daemon/send_queue.h"

#include "daemon/lircd_protocol.h"
#include "daemon/remotes.h"

namespace {

// The client of a send whose client has gone: its reply goes to nobody.
constexpr int NoClient = -1;

// The reason follows the kind of the send refused, not of the repeat that is going on.
const char* BusyReason(SendKind kind) {
    return kind == SendKind::Once ? "busy: repeating" : "already repeating";
}

}  // namespace

bool SendQueue::Offer(const RadioSend& send, std::string& refusal) {
    if (ending) {
        refusal = LircdError(send.line, endReason);
        return false;
    }
    // Only a repeat already taken up refuses here. Behind one that still waits, sends are queued,
    // and FrameSent refuses them when its first frame is out.
    if (Repeating()) {
        refusal = LircdError(send.line, BusyReason(send.kind));
        return false;
    }
    waiting.push_back({send, false});
    return true;
}

std::string SendQueue::Stop(const std::string& line, const std::string& remote,
                            const std::string& key) {
    // The repeat going on comes before any waiting one; failing that, the first waiting repeat is
    // the target.
    Entry* target = Repeating() ? &current : nullptr;
    for (Entry& entry : waiting) {
        if (target == nullptr && entry.send.kind == SendKind::Repeat) {
            target = &entry;
        }
    }
    if (target == nullptr) {
        return LircdError(line, "not repeating");
    }
    if (!remote.empty() && !SameLircdName(remote, target->send.remote)) {
        return LircdError(line, "specified remote does not match");
    }
    if (!key.empty() && !SameLircdName(key, target->send.key)) {
        return LircdError(line, "specified code does not match");
    }
    target->stopAsked = true;
    // With 3 frames or more out, the repeat ends now. With fewer it stays current, and FrameSent
    // ends it after the third.
    if (target == &current && CurrentDone()) {
        going = false;  // answered with its first frame: nothing more is owed
    }
    return LircdSuccess(line);
}

const RadioSend* SendQueue::NextFrame() {
    // Until the current send is over, each call returns it again, once for each of its frames.
    if (!going) {
        if (waiting.empty()) {
            return nullptr;
        }
        current = waiting.front();
        waiting.pop_front();
        going = true;
        framesSent = 0;
        answered = false;
    }
    return &current.send;
}

bool SendQueue::CurrentDone() const {
    if (framesSent >= current.send.frames) {
        return true;
    }
    // At the end of the service, a SEND_ONCE of 5 frames with 1 out goes on to 3 and stops; one of
    // 2 frames ends at 2 by the test above. SEND_STOP cuts repeats only.
    bool cut = ending || (current.send.kind == SendKind::Repeat && current.stopAsked);
    return cut && framesSent >= FewestFrames;
}

void SendQueue::FrameSent(std::vector<QueueReply>& replies) {
    if (!going) {
        return;
    }
    ++framesSent;
    const RadioSend& send = current.send;
    if (send.kind == SendKind::Repeat && framesSent == 1) {
        // lircd answers SEND_START once the first frame is out; what was queued behind it finds
        // the radio repeating.
        replies.push_back({send.client, LircdSuccess(send.line)});
        answered = true;
        for (const Entry& entry : waiting) {
            replies.push_back(
                {entry.send.client, LircdError(entry.send.line, BusyReason(entry.send.kind))});
        }
        // They have just been refused; left in the queue they would be sent and answered a second
        // time.
        waiting.clear();
    }
    if (CurrentDone()) {
        Finish(replies);
    }
}

void SendQueue::Finish(std::vector<QueueReply>& replies) {
    going = false;
    const RadioSend& send = current.send;
    if (!answered) {
        // A repeat had its reply at its first frame, so this is a SEND_ONCE. Only the end of the
        // service cuts one short, so endReason is set: 5 of 5 frames give success, 3 of 5 the
        // error.
        replies.push_back({send.client, framesSent == send.frames
                                            ? LircdSuccess(send.line)
                                            : LircdError(send.line, endReason)});
    }
}

void SendQueue::DropClient(int client) {
    std::deque<Entry> kept;
    for (const Entry& entry : waiting) {
        if (entry.send.client != client) {
            kept.push_back(entry);
        }
    }
    waiting = kept;
    if (going && current.send.client == client) {
        current.send.client = NoClient;
    }
}

// A second call does no harm: the waiting sends are gone by then, and a finished send is no longer
// going.
void SendQueue::EndAll(const std::string& reason, std::vector<QueueReply>& replies) {
    ending = true;
    endReason = reason;
    for (const Entry& entry : waiting) {
        replies.push_back({entry.send.client, LircdError(entry.send.line, reason)});
    }
    waiting.clear();
    if (going && CurrentDone()) {
        Finish(replies);
    }
}

void SendQueue::FailAll(const std::string& reason, std::vector<QueueReply>& replies) {
    // A repeat already answered gets no second reply. Since going is cleared below, a FrameSent
    // that still follows changes nothing.
    if (going && !answered) {
        replies.push_back({current.send.client, LircdError(current.send.line, reason)});
    }
    going = false;
    for (const Entry& entry : waiting) {
        replies.push_back({entry.send.client, LircdError(entry.send.line, reason)});
    }
    waiting.clear();
}

// The service takes no further line from a client while this holds. A repeat that has been
// answered does not count, which lets its client send the SEND_STOP.
bool SendQueue::AwaitsReply(int client) const {
    if (going && !answered && current.send.client == client) {
        return true;
    }
    for (const Entry& entry : waiting) {
        if (entry.send.client == client) {
            return true;
        }
    }
    return false;
}

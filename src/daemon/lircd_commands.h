#pragma once

// What each command of lircd's protocol asks, judged against the remotes served as lircd judges
// it: the reply at once, or the send or stop the radio's queue serves, with lircd's reasons for
// every refusal.

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/remotes.h"
#include "daemon/send_queue.h"

enum class CommandOutcome {
    Answered,         // the reply is ready
    Send,             // a send for the queue
    Stop,             // SEND_STOP of the remote and key named ("" for either)
    SetTransmitters,  // the emitters to send on, a bit each, the first emitter lowest
};

struct CommandAnswer {
    CommandOutcome outcome;
    std::string reply;
    RadioSend send;
    uint32_t emitterMask;
};

// The most emitters lircd takes in SET_TRANSMITTERS.
inline constexpr int MostTransmitters = 32;

CommandAnswer AnswerCommand(const std::vector<Remote>& remotes, int client, const std::string& line,
                            const std::string& version);

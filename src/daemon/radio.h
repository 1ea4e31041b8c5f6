#pragma once

// The port as the service drives it, through the program's logic: a frame of a key sent as the
// keypad sends it, and one message heard through the capture and the decoder of the Sony echo,
// decoded at every width the remotes use.

#include <cstdint>
#include <vector>

#include "common/bit_pattern.h"
#include "daemon/send_queue.h"

// The settings and the port; false when the port cannot be opened (said on standard error).
bool OpenRadio(int comPort, int level, int receiverLevel);

// One frame of the send, on the 45 ms raster: it returns when the frame's closing pause is over.
void SendFrame(const RadioSend& send);

struct HeardMessage {
    int bitCount;
    BitPattern bits;
    int64_t startMicroseconds;  // of the run's virtual time
    int64_t endMicroseconds;
};

// Listens for one message, up to a second, as the Sony echo does: false when none came, the
// light broke Sony's rules, or the service's work waits (a look for a key found it). A message
// heard is valid at one of the widths.
bool HearMessage(const std::vector<int>& widths, HeardMessage& message);

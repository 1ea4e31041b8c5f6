#pragma once

// The words of lircd's socket protocol (lircd(8)): a command is one line, its words split at
// runs of blanks, its directive compared without regard to case; every reply is a packet
//   BEGIN / the command line as received / SUCCESS or ERROR / [DATA / n / n lines] / END
// and between packets the service broadcasts what it received, one line a frame.

#include <cstdint>
#include <string>
#include <vector>

enum class LircdDirective {
    SendOnce,
    SendStart,
    SendStop,
    List,
    Version,
    SetTransmitters,
    Simulate,
    SetInputlog,
    DrvOption,
    Unknown,  // a first word that is none of these
    Missing,  // a line without words
};

struct LircdCommand {
    LircdDirective directive;
    std::vector<std::string> words;  // all of them, the directive first as it was written
};

LircdCommand ParseLircdCommand(const std::string& line);

// The reply packets, each for the command line as it came (without its line end).
std::string LircdSuccess(const std::string& line);
std::string LircdData(const std::string& line, const std::vector<std::string>& data);
std::string LircdError(const std::string& line, const std::string& reason);

// What lircd broadcasts after it has read its files again.
std::string LircdSighupPacket();

// One frame received: its code, the frame's number in its press, the key, the remote.
std::string LircdBroadcast(uint64_t code, int pressFrame, const std::string& key,
                           const std::string& remote);

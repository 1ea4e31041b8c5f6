/*
 * Splits command lines into words and builds reply and broadcast texts, without keeping state or
 * touching a socket. The parser looks the first word up in a table of directives. The success,
 * data and error replies are all put together by Packet, with DataLines counting and joining what
 * they carry, so their layout is set in one place.
 */
#include "daemon/lircd_protocol.h"

#include <strings.h>
#include <cstdio>

namespace {

struct DirectiveName {
    const char* word;
    LircdDirective directive;
};

const DirectiveName DirectiveNames[] = {
    {"SEND_ONCE", LircdDirective::SendOnce},
    {"SEND_START", LircdDirective::SendStart},
    {"SEND_STOP", LircdDirective::SendStop},
    {"LIST", LircdDirective::List},
    {"VERSION", LircdDirective::Version},
    {"SET_TRANSMITTERS", LircdDirective::SetTransmitters},
    {"SIMULATE", LircdDirective::Simulate},
    {"SET_INPUTLOG", LircdDirective::SetInputlog},
    {"DRV_OPTION", LircdDirective::DrvOption},
};

bool IsBlank(char character) {
    return character == ' ' || character == '\t';
}

// The data must be empty or end in a newline, since END follows it directly.
std::string Packet(const std::string& line, const char* outcome, const std::string& data) {
    return "BEGIN\n" + line + "\n" + outcome + "\n" + data + "END\n";
}

// The count tells the client how many lines to read, so an entry must not hold a newline itself.
// An empty list leaves out the whole DATA part rather than announcing 0.
std::string DataLines(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return "";
    }
    std::string data = "DATA\n" + std::to_string(lines.size()) + "\n";
    for (const std::string& line : lines) {
        data += line + "\n";
    }
    return data;
}

}  // namespace

LircdCommand ParseLircdCommand(const std::string& line) {
    LircdCommand command{LircdDirective::Missing, {}};
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) {
            ++at;
        }
        // Blanks at the end of the line leave nothing between start and at, and so add no empty
        // word.
        if (at > start) {
            command.words.push_back(line.substr(start, at - start));
        }
    }
    if (command.words.empty()) {
        return command;
    }
    command.directive = LircdDirective::Unknown;
    const std::string& first = command.words[0];
    for (const DirectiveName& name : DirectiveNames) {
        // strcasecmp stops at a null byte, so without the first test "LIST" followed by a null and
        // more would pass as LIST.
        if (first.find('\0') == std::string::npos && strcasecmp(first.c_str(), name.word) == 0) {
            command.directive = name.directive;
        }
    }
    return command;
}

std::string LircdSuccess(const std::string& line) {
    return Packet(line, "SUCCESS", "");
}

std::string LircdData(const std::string& line, const std::vector<std::string>& data) {
    return Packet(line, "SUCCESS", DataLines(data));
}

std::string LircdError(const std::string& line, const std::string& reason) {
    return Packet(line, "ERROR", DataLines({reason}));
}

std::string LircdSighupPacket() {
    return "BEGIN\nSIGHUP\nEND\n";
}

std::string LircdBroadcast(uint64_t code, int pressFrame, const std::string& key,
                           const std::string& remote) {
    char fields[40];
    // Even a frame number of eight hex digits needs only 27 of the 40 bytes, the closing null
    // included.
    std::snprintf(fields, sizeof fields, "%016llx %02x ", static_cast<unsigned long long>(code),
                  pressFrame);
    return fields + key + " " + remote + "\n";
}

/*
 * Judges one command line against the remotes served and returns what is to be done about it.
 * AnswerCommand splits the line and passes it to the function for its directive, which either
 * builds a finished reply packet or describes a send, a stop or a choice of emitters for the
 * caller to carry out. No state is kept here and nothing is transmitted. The words are counted
 * with the directive as words[0], so a remote is words[1] and a key words[2]. Where a line has
 * several faults, the order of the checks decides which one the client is told.
 */
#include "daemon/lircd_commands.h"

#include <algorithm>
#include <cstdio>

#include "daemon/lircd_protocol.h"

namespace {

// How a word of the command quotes in a reason, as lircd quotes it.
std::string Quoted(const std::string& word) {
    return "\"" + word + "\"";
}

// For an answer that is complete as it stands: the send stays empty and the mask 0, and neither
// has a meaning with this outcome.
CommandAnswer Reply(const std::string& reply) {
    return {CommandOutcome::Answered, reply, {}, 0};
}

// A decimal count of repeats, digits only, as a SEND_ONCE gives it; false for anything else.
bool ParseRepeats(const std::string& word, long& repeats) {
    // The limit of nine digits and the digit check keep std::stol from throwing. A longer number
    // is therefore refused as malformed, not as too many repeats.
    if (word.empty() || word.size() > 9 ||
        word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    repeats = std::stol(word);
    return true;
}

// The remote and key that a command names, looked up; false with the refusal.
bool FindNamed(const std::vector<Remote>& remotes, const std::string& line,
               const std::vector<std::string>& words, const Remote*& remote, const RemoteKey*& key,
               std::string& refusal) {
    // The remote is judged before the key is missed: a SEND_ONCE with only an unknown remote is
    // told "unknown remote", not "code missing". Both pointers are set when this returns true, and
    // they point into the remotes passed in.
    if (words.size() < 2) {
        refusal = LircdError(line, "remote missing");
        return false;
    }
    remote = FindRemote(remotes, words[1]);
    if (remote == nullptr) {
        refusal = LircdError(line, "unknown remote: " + Quoted(words[1]));
        return false;
    }
    if (words.size() < 3) {
        refusal = LircdError(line, "code missing");
        return false;
    }
    key = FindKey(*remote, words[2]);
    if (key == nullptr) {
        refusal = LircdError(line, "unknown code: " + Quoted(words[2]));
        return false;
    }
    return true;
}

// The code as 16 hex digits, a space and the name: 0x1a gives "000000000000001a " and then the
// name. Digits, space and closing null take 18 of the 20 bytes.
std::string CodeLine(const RemoteKey& key) {
    char code[20];
    std::snprintf(code, sizeof code, "%016llx ", static_cast<unsigned long long>(key.lircCode));
    return code + key.name;
}

// Each further word narrows the list: none gives the names of the remotes, a remote gives its
// keys, a remote and key give that one key. With nothing to list, the reply is a success without a
// DATA part.
CommandAnswer List(const std::vector<Remote>& remotes, const std::string& line,
                   const std::vector<std::string>& words) {
    if (words.size() > 3) {
        return Reply(LircdError(line, "bad send packet"));
    }
    std::vector<std::string> data;
    if (words.size() == 1) {
        for (const Remote& remote : remotes) {
            data.push_back(remote.name);
        }
        return Reply(LircdData(line, data));
    }
    const Remote* remote = FindRemote(remotes, words[1]);
    if (remote == nullptr) {
        return Reply(LircdError(line, "unknown remote: " + Quoted(words[1])));
    }
    if (words.size() == 2) {
        for (const RemoteKey& key : remote->keys) {
            data.push_back(CodeLine(key));
        }
        return Reply(LircdData(line, data));
    }
    const RemoteKey* key = FindKey(*remote, words[2]);
    if (key == nullptr) {
        return Reply(LircdError(line, "unknown code: " + Quoted(words[2])));
    }
    return Reply(LircdData(line, {CodeLine(*key)}));
}

// Checks the names, then the count, then for surplus words, and only then makes a send for the
// queue. Its reply is empty, as the outcome is not known yet.
CommandAnswer Send(const std::vector<Remote>& remotes, int client, const std::string& line,
                   const std::vector<std::string>& words, SendKind kind) {
    const Remote* remote = nullptr;
    const RemoteKey* key = nullptr;
    std::string refusal;
    if (!FindNamed(remotes, line, words, remote, key, refusal)) {
        return Reply(refusal);
    }
    long repeats = 0;
    // Only SEND_ONCE takes a count. A fourth word after SEND_START leaves this false, so the word
    // check below refuses it at three words.
    bool countGiven = kind == SendKind::Once && words.size() >= 4;
    if (countGiven && !ParseRepeats(words[3], repeats)) {
        return Reply(LircdError(line, "bad send packet"));
    }
    // Compared as a long, before the count is narrowed to int below.
    if (repeats > MostRepeats) {
        return Reply(LircdError(line, "too many repeats: " + Quoted(std::to_string(repeats)) +
                                          " > " + Quoted(std::to_string(MostRepeats))));
    }
    if (words.size() > (countGiven ? 4u : 3u)) {
        return Reply(LircdError(line, "bad send packet"));
    }
    // The count is of repeats after the first frame, so 5 asks for 6 frames, unless FewestRepeats
    // is higher and raises it; a missing count is 0 and is raised likewise. SEND_START is given
    // MostRepeatFrames whatever the line says.
    int frames = kind == SendKind::Once ? 1 + std::max(static_cast<int>(repeats), FewestRepeats)
                                        : MostRepeatFrames;
    RadioSend send{client,           line,      kind,  remote->name, key->name,
                   remote->bitCount, key->bits, frames};
    return {CommandOutcome::Send, "", send, 0};
}

// A remote or key not given stays "" in the answer, which stands for any. A bare SEND_STOP thus
// names neither and is not refused.
CommandAnswer Stop(const std::vector<Remote>& remotes, const std::string& line,
                   const std::vector<std::string>& words) {
    if (words.size() > 3) {
        return Reply(LircdError(line, "bad send packet"));
    }
    CommandAnswer answer{CommandOutcome::Stop, "", {}, 0};
    if (words.size() >= 2) {
        const Remote* remote = FindRemote(remotes, words[1]);
        if (remote == nullptr) {
            return Reply(LircdError(line, "unknown remote: " + Quoted(words[1])));
        }
        // Taken from the remote found, as Send does, so that a stop and the send it is meant for
        // carry the same name.
        answer.send.remote = remote->name;
    }
    if (words.size() == 3) {
        // The second lookup repeats one that has already succeeded above, so there is a remote to
        // dereference.
        const RemoteKey* key = FindKey(*FindRemote(remotes, words[1]), words[2]);
        if (key == nullptr) {
            return Reply(LircdError(line, "unknown code: " + Quoted(words[2])));
        }
        answer.send.key = key->name;
    }
    // The line goes along because a reply packet has to repeat it.
    answer.send.line = line;
    return answer;
}

// Emitters by number from 1, as lircd takes them: each a whole decimal number.
CommandAnswer SetTransmitters(const std::string& line, const std::vector<std::string>& words) {
    if (words.size() < 2) {
        return Reply(LircdError(line, "no arguments given"));
    }
    uint32_t mask = 0;
    for (size_t index = 1; index < words.size(); ++index) {
        long emitter = 0;
        // Emitters count from 1; a 0 would make the shift below negative.
        if (!ParseRepeats(words[index], emitter) || emitter == 0) {
            return Reply(LircdError(line, "invalid argument"));
        }
        // With at most 32 emitters the highest shift is 31, the last bit of the mask.
        if (emitter > MostTransmitters) {
            return Reply(LircdError(line, "cannot support more than " +
                                              std::to_string(MostTransmitters) + " transmitters"));
        }
        // Emitters 1 and 3 set bits 0 and 2, a mask of 5. Naming one twice changes nothing.
        mask |= uint32_t{1} << (emitter - 1);
    }
    CommandAnswer answer{CommandOutcome::SetTransmitters, "", {}, mask};
    answer.send.line = line;
    return answer;
}

}  // namespace

CommandAnswer AnswerCommand(const std::vector<Remote>& remotes, int client, const std::string& line,
                            const std::string& version) {
    LircdCommand command = ParseLircdCommand(line);
    const std::vector<std::string>& words = command.words;
    // There is no default case, so a compiler can warn when a directive is added to the enum and
    // not handled here.
    switch (command.directive) {
        case LircdDirective::SendOnce:
            return Send(remotes, client, line, words, SendKind::Once);
        case LircdDirective::SendStart:
            return Send(remotes, client, line, words, SendKind::Repeat);
        case LircdDirective::SendStop:
            return Stop(remotes, line, words);
        case LircdDirective::List:
            return List(remotes, line, words);
        case LircdDirective::Version:
            if (words.size() > 1) {
                return Reply(LircdError(line, "bad send packet"));
            }
            return Reply(LircdData(line, {version}));
        case LircdDirective::SetTransmitters:
            return SetTransmitters(line, words);
        case LircdDirective::Simulate:
            return Reply(LircdError(line, "SIMULATE command is disabled"));
        case LircdDirective::SetInputlog:
            return Reply(LircdError(line,
                                    "SET_INPUTLOG is not served: no client makes "
                                    "rodazirod write a file"));
        case LircdDirective::DrvOption:
            return Reply(LircdError(line, "DRV_OPTION: the port has no driver options"));
        case LircdDirective::Unknown:
            // The parser gives Unknown only to a line that has a word, so words[0] exists; a line
            // without words is Missing and gets the reply at the end.
            return Reply(LircdError(line, "unknown command: " + Quoted(words[0])));
        case LircdDirective::Missing:
            break;
    }
    return Reply(LircdError(line, "bad send packet"));
}

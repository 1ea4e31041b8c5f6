#pragma once

// The remotes the service serves: one key-code file each, named by its file name without ".sny"
// and its keys by their names, both in the form sny export --to lircd writes them, so that a
// remote exported to lircd and the same file served here answer alike. Names are compared
// without regard to case, as lircd compares them.

#include <cstdint>
#include <string>
#include <vector>

#include "common/bit_pattern.h"

struct RemoteKey {
    std::string name;  // as the lircd export writes it
    BitPattern bits;
    uint32_t lircCode;  // the bits as the lircd export writes them
};

struct Remote {
    std::string name;
    std::string path;  // the file it was read from
    int bitCount;      // of its keys
    std::vector<RemoteKey> keys;
};

// The key-code files that the arguments name, in order: a file as it is, a folder's *.sny files
// sorted by name. False, with the reason, for an argument that is neither or cannot be read.
bool ListRemoteFiles(const std::vector<std::string>& arguments, std::vector<std::string>& files,
                     std::string& error);

// The remote a key-code file holds; false with file:line and why when it does not load.
bool ReadRemote(const std::string& path, Remote& remote, std::string& error);

// Every remote the arguments name, for the start: false, with the reason, when one of them does
// not load or two give one name.
bool LoadRemotes(const std::vector<std::string>& arguments, std::vector<Remote>& remotes,
                 std::string& error);

// The files read again, for a reload: a file that no longer loads keeps its old keys, one that
// is new and does not load or whose name another holds is left out; each of these is said in a
// line of the result. A file gone from a folder is gone from the remotes.
std::vector<std::string> ReloadRemotes(const std::vector<std::string>& arguments,
                                       std::vector<Remote>& remotes);

const Remote* FindRemote(const std::vector<Remote>& remotes, const std::string& name);
// The first key of that name.
const RemoteKey* FindKey(const Remote& remote, const std::string& name);

// The key whose bits a received message of this width holds: of the first remote on the command
// line that holds them, its first key with them.
struct HeardKey {
    const Remote* remote;
    const RemoteKey* key;
};
bool FindHeardKey(const std::vector<Remote>& remotes, int bitCount, const BitPattern& bits,
                  HeardKey& heard);

// The widths (12, 15, 20) the remotes' keys have, each once, in increasing order.
std::vector<int> WidthsServed(const std::vector<Remote>& remotes);

// Whether two names are one for lircd: equal but for the case of letters.
bool SameLircdName(const std::string& one, const std::string& other);

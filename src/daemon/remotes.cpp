/*
 * Turns the command line's arguments into remotes in memory and looks up names and received bits
 * in them. ListRemoteFiles expands the arguments to paths and ReadRemote makes one remote of a
 * path; LoadRemotes and ReloadRemotes join the two, the first giving up at the first error, the
 * second keeping what it can. Both ask FindRemote before they accept a remote, so that no two
 * share a name. The lookups return pointers into the vector they were given, which hold only until
 * that vector changes.
 */
#include "daemon/remotes.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sny/format_text.h"
#include "sny/sny_files.h"
#include "sony/sony_notation.h"

namespace {

constexpr const char* KeyFileExtension = ".sny";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A folder's key-code files, as a shell's *.sny finds them: not the hidden ones.
bool ListFolder(const std::string& folder, std::vector<std::string>& files, std::string& error) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        error = "cannot read the folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        // The extension is compared with regard to case: tv.sny is taken, tv.SNY is not.
        if (name[0] != '.' && EndsWith(name, KeyFileExtension)) {
            names.push_back(name);
        }
    }
    closedir(directory);
    // readdir promises no order. Sorting makes the order of the remotes, and with it the one
    // FindHeardKey meets first, the same at every start.
    std::sort(names.begin(), names.end());
    // Both "keys" and "keys/" give "keys/tv.sny", without a doubled slash.
    std::string prefix = EndsWith(folder, "/") ? folder : folder + "/";
    for (const std::string& name : names) {
        struct stat status {};
        // A name whose stat fails stays in the list, so that the trouble comes up when the file is
        // read instead of the file being dropped in silence.
        if (stat((prefix + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            continue;  // a folder named like a key-code file is none
        }
        files.push_back(prefix + name);
    }
    return true;
}

std::string NameTaken(const Remote& remote, const Remote& holder) {
    return remote.path + ": the remote's name '" + remote.name + "' is that of " + holder.path +
           " already; rename one of the files";
}

}  // namespace

// strncasecmp stops at a zero byte that both names share and would leave the rest uncompared, so a
// name that holds one matches nothing, not even itself.
bool SameLircdName(const std::string& one, const std::string& other) {
    return one.size() == other.size() && strncasecmp(one.data(), other.data(), one.size()) == 0 &&
           std::find(one.begin(), one.end(), '\0') == one.end();
}

// The list is emptied once and ListFolder then appends to it. After a failure it may hold the
// paths found before the bad argument.
bool ListRemoteFiles(const std::vector<std::string>& arguments, std::vector<std::string>& files,
                     std::string& error) {
    files.clear();
    for (const std::string& argument : arguments) {
        struct stat status {};
        if (stat(argument.c_str(), &status) != 0) {
            error = "cannot read '" + argument + "': " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            if (!ListFolder(argument, files, error)) {
                return false;
            }
        } else {
            files.push_back(argument);
        }
    }
    return true;
}

bool ReadRemote(const std::string& path, Remote& remote, std::string& error) {
    SnyFile file;
    if (!ReadSnyFile(path, file, error)) {
        return false;
    }
    // Assigned only once the file has loaded: after a failure the caller's remote is as it was.
    remote = Remote{PlainName(BaseName(path)), path, file.bitCount, {}};
    for (const SnyKey& key : file.keys) {
        remote.keys.push_back(
            {PlainName(key.name), key.bits, SonyLircCode(key.bits, file.bitCount)});
    }
    return true;
}

// When a file fails or a name is taken, remotes holds the files read before it; when the listing
// itself fails, it is untouched.
bool LoadRemotes(const std::vector<std::string>& arguments, std::vector<Remote>& remotes,
                 std::string& error) {
    std::vector<std::string> files;
    if (!ListRemoteFiles(arguments, files, error)) {
        return false;
    }
    remotes.clear();
    for (const std::string& path : files) {
        Remote remote;
        if (!ReadRemote(path, remote, error)) {
            return false;
        }
        if (const Remote* holder = FindRemote(remotes, remote.name)) {
            error = NameTaken(remote, *holder);
            return false;
        }
        remotes.push_back(remote);
    }
    return true;
}

// The old remotes must stay in place through both passes, since they tell which paths were served
// and supply the keys of a file that no longer loads. They are replaced only at the end.
std::vector<std::string> ReloadRemotes(const std::vector<std::string>& arguments,
                                       std::vector<Remote>& remotes) {
    std::vector<std::string> said;
    std::vector<std::string> files;
    std::string error;
    if (!ListRemoteFiles(arguments, files, error)) {
        // Nothing is known of what the arguments hold now: every remote stays as it was.
        said.push_back(error + "; the remotes stay as they were");
        return said;
    }
    // The files served before come first, so that a new file cannot take the name of a remote
    // that clients know; the remotes keep the order of the files.
    std::vector<Remote> loaded(files.size());
    // Both vectors run parallel to files, so that the result can be put back in file order
    // although the passes visit the files out of order.
    std::vector<bool> served(files.size(), false);
    std::vector<Remote> named;
    // Pass 0 takes the paths served before, pass 1 the new ones. If a/tv.sny is new and b/tv.sny
    // was served, b/tv.sny gets the name in pass 0 and a/tv.sny is refused in pass 1, even when it
    // is listed first.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t index = 0; index < files.size(); ++index) {
            const std::string& path = files[index];
            const Remote* before = nullptr;
            for (const Remote& old : remotes) {
                before = old.path == path ? &old : before;
            }
            if ((before != nullptr) != (pass == 0)) {
                continue;
            }
            Remote remote;
            if (!ReadRemote(path, remote, error)) {
                if (before == nullptr) {
                    said.push_back(error + "; it is not served");
                    continue;
                }
                said.push_back(error + "; its remote '" + before->name + "' keeps its keys");
                // The copy goes through the name check below like a remote freshly read.
                remote = *before;
            }
            if (const Remote* holder = FindRemote(named, remote.name)) {
                said.push_back(NameTaken(remote, *holder) + "; it is not served");
                continue;
            }
            named.push_back(remote);
            loaded[index] = remote;
            served[index] = true;
        }
    }
    remotes.clear();
    for (size_t index = 0; index < files.size(); ++index) {
        if (served[index]) {
            remotes.push_back(loaded[index]);
        }
    }
    return said;
}

const Remote* FindRemote(const std::vector<Remote>& remotes, const std::string& name) {
    for (const Remote& remote : remotes) {
        if (SameLircdName(remote.name, name)) {
            return &remote;
        }
    }
    return nullptr;
}

const RemoteKey* FindKey(const Remote& remote, const std::string& name) {
    for (const RemoteKey& key : remote.keys) {
        if (SameLircdName(key.name, name)) {
            return &key;
        }
    }
    return nullptr;
}

bool FindHeardKey(const std::vector<Remote>& remotes, int bitCount, const BitPattern& bits,
                  HeardKey& heard) {
    for (const Remote& remote : remotes) {
        // Only the first bitCount bits are compared below, so without this check a 12-bit message
        // could match the beginning of a 15-bit key.
        if (remote.bitCount != bitCount) {
            continue;
        }
        for (const RemoteKey& key : remote.keys) {
            // Bits stand at positions 1 to bitCount; position 0 takes no part.
            if (std::equal(key.bits.bit + 1, key.bits.bit + 1 + bitCount, bits.bit + 1)) {
                heard = {&remote, &key};
                return true;
            }
        }
    }
    return false;
}

// A remote without keys adds no width. The result is empty when no remote has a key, and the
// service then waits for work without listening.
std::vector<int> WidthsServed(const std::vector<Remote>& remotes) {
    std::vector<int> widths;
    for (const Remote& remote : remotes) {
        if (!remote.keys.empty() &&
            std::find(widths.begin(), widths.end(), remote.bitCount) == widths.end()) {
            widths.push_back(remote.bitCount);
        }
    }
    std::sort(widths.begin(), widths.end());
    return widths;
}

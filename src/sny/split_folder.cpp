/*
 * Keeps the files of one split in a folder and clears out those of the split before.
 * OpenSplitFolder opens the folder, and StartSplit checks the entire listing before it removes
 * anything and begins a new marker. WriteSplitFile then appends each name to that marker, which
 * the next run reads back through ReadMarker. Files are reached through the folder's descriptor,
 * which stays open in SplitFolder until CloseSplitFolder.
 */
#include "sny/split_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "sny/sny_files.h"

namespace {

const char* const MarkerName = ".sny-split";
// ReadMarker passes over these lines because IsSplitFileName does not accept them.
const char* const MarkerHeader =
    "# Made by sny decode --split: the files it wrote here. The next split into this folder\n"
    "# removes them; a folder that holds any other file is refused.\n";

// Created only where nothing of the name is: never through a link planted there.
constexpr int NewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// At least one digit is required, so "message-.txt" (12 characters) is refused, while
// "message-1000.txt" passes. Nothing but the digits may vary, so a marker line with a path in it
// is ignored.
bool IsSplitFileName(const std::string& name) {
    const std::string prefix = "message-";
    const std::string suffix = ".txt";
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (size_t at = prefix.size(); at < name.size() - suffix.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(name[at])) == 0) {
            return false;
        }
    }
    return true;
}

std::string Failure(const char* action, const SplitFolder& split, const std::string& name,
                    int error) {
    return std::string("cannot ") + action + " '" + split.path + "/" + name +
           "': " + std::strerror(error);
}

// The file names the marker lists. A marker that is a link is none: the listing refuses it.
bool ReadMarker(const SplitFolder& split, std::set<std::string>& names, std::string& error) {
    int descriptor = openat(split.folder, MarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A missing marker and a link in its place both give an empty list; ListEarlierSplit then
    // refuses the folder for the link or for any file in it.
    if (descriptor < 0 && (errno == ENOENT || errno == ELOOP)) {
        return true;
    }
    if (descriptor < 0) {
        error = Failure("read", split, MarkerName, errno);
        return false;
    }
    std::string text;
    char piece[4096];
    ssize_t count = 0;
    while ((count = read(descriptor, piece, sizeof piece)) != 0) {
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // The message is built before close, which may change errno.
            error = Failure("read", split, MarkerName, errno);
            close(descriptor);
            return false;
        }
        text.append(piece, static_cast<size_t>(count));
    }
    close(descriptor);
    for (const std::string& line : SplitLines(text)) {
        if (IsSplitFileName(line)) {
            names.insert(line);
        }
    }
    return true;
}

// The files of the earlier split, when the folder holds nothing else.
bool ListEarlierSplit(const SplitFolder& split, std::vector<std::string>& earlier,
                      std::string& error) {
    std::set<std::string> listed;
    if (!ReadMarker(split, listed, error)) {
        return false;
    }
    // closedir also closes the descriptor the listing was opened on, and split.folder is still
    // needed, so a duplicate is used. The two share one read position, still at the start because
    // the folder has just been opened.
    int listing = dup(split.folder);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        error = "cannot list the folder '" + split.path + "': " + std::strerror(errno);
        if (listing >= 0) {
            close(listing);
        }
        return false;
    }
    bool fine = true;
    for (;;) {
        // readdir returns null both at the end and on an error; a cleared errno tells them apart.
        errno = 0;
        const dirent* entry = readdir(entries);
        if (entry == nullptr) {
            if (errno != 0) {
                error = "cannot list the folder '" + split.path + "': " + std::strerror(errno);
                fine = false;
            }
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        // The entry itself is examined, so a link or a directory is refused even under a name the
        // marker lists.
        bool regular = fstatat(split.folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(status.st_mode);
        if (!regular || (name != MarkerName && listed.count(name) == 0)) {
            error = "the folder '" + split.path + "' holds '" + name +
                    "', which no earlier split made there: name an empty or a new folder";
            fine = false;
            break;
        }
        if (name != MarkerName) {
            earlier.push_back(name);
        }
    }
    closedir(entries);
    return fine;
}

// Removes the earlier split's files and its marker, and starts the new marker.
bool StartSplit(SplitFolder& split, std::string& error) {
    std::vector<std::string> earlier;
    if (!ListEarlierSplit(split, earlier, error)) {
        return false;
    }
    // The marker goes last: if a removal fails midway, it still lists the files that remain, and a
    // later split can carry on. A first split has no marker, which is why ENOENT is passed over.
    earlier.push_back(MarkerName);
    for (const std::string& name : earlier) {
        if (unlinkat(split.folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            error = Failure("remove", split, name, errno);
            return false;
        }
    }
    split.marker = openat(split.folder, MarkerName, NewFileFlags, 0666);
    int failure = split.marker < 0 ? errno : WriteWhole(split.marker, MarkerHeader);
    if (failure != 0) {
        error = Failure("write", split, MarkerName, failure);
        return false;
    }
    return true;
}

}  // namespace

// Three digits are a minimum: 7 gives message-007.txt and 1000 gives message-1000.txt. A negative
// number would bring in a sign, which IsSplitFileName refuses.
std::string SplitFileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "message-%03d.txt", number);
    return name;
}

bool OpenSplitFolder(const std::string& path, SplitFolder& split, std::string& error) {
    split.path = path;
    // EEXIST may also mean a plain file; O_DIRECTORY makes the open below fail on that.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot make the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    split.folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (split.folder < 0) {
        error = "cannot open the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!StartSplit(split, error)) {
        CloseSplitFolder(split);
        return false;
    }
    return true;
}

// The name has to be of the form SplitFileName makes: another would be written and listed, but the
// next split would skip it in the marker and refuse the folder.
bool WriteSplitFile(SplitFolder& split, const std::string& name, const std::string& text,
                    std::string& error) {
    int file = openat(split.folder, name.c_str(), NewFileFlags, 0666);
    if (file < 0) {
        error = Failure("write", split, name, errno);
        return false;
    }
    // Listed once it is this split's own, so that the next split removes only what one made; a
    // file left unlisted by a failure makes the next split refuse the folder, never remove it.
    int failure = WriteWhole(split.marker, name + "\n");
    if (failure != 0) {
        close(file);
        error = Failure("write", split, MarkerName, failure);
        return false;
    }
    failure = WriteWhole(file, text);
    // close runs even after a failed write, but its error counts only if the write had none. The
    // file stays, already listed, for the next split to remove.
    if (close(file) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        error = Failure("write", split, name, failure);
        return false;
    }
    return true;
}

// Descriptors at -1 are skipped and closed ones return to -1, so this also works after a
// half-finished open or when called twice.
void CloseSplitFolder(SplitFolder& split) {
    for (int* descriptor : {&split.marker, &split.folder}) {
        if (*descriptor >= 0) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
}

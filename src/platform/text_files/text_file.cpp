#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ground/files_giving_way.h"
#include "platform/ground/orderly_end.h"
#include "platform/ground/signals.h"
#include "platform/ground/wait.h"
#include "platform/program.h"
#include "platform/text_files/text_files.h"

namespace {

struct OpenTextFile {
    int fd = -1;
    std::string name;
    bool writing = false;
    std::string line;            // writing: the line being built
    int64_t completeLength = 0;  // writing: the bytes of the lines on the disk
};

std::vector<OpenTextFile> files;  // a TextFile's handle is its slot

// A regular file the run plays or records, and what it is to the user.
struct RunFile {
    dev_t device;
    ino_t inode;
    std::string role;
};
std::vector<RunFile> runFiles;

// What a file is to the run, or nothing: no file created may be one of the files it plays or
// records, or one it has open.
std::string RoleOf(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        return "";  // a device such as /dev/null or a FIFO is shared without harm
    }
    for (const RunFile& run : runFiles) {
        if (run.device == status.st_dev && run.inode == status.st_ino) {
            return run.role;
        }
    }
    for (const OpenTextFile& open : files) {
        struct stat opened {};
        if (open.fd >= 0 && fstat(open.fd, &opened) == 0 && opened.st_dev == status.st_dev &&
            opened.st_ino == status.st_ino) {
            return "a file the program has open";
        }
    }
    return "";
}

// False, with the reason on standard error, when the file at path is one the run uses.
bool FreeToCreate(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return true;
    }
    std::string role = RoleOf(status);
    if (role.empty()) {
        return true;
    }
    std::string text = "cannot create '" + path + "': it is " + role + ", which that would destroy";
    ReportProblem(text.c_str());
    return false;
}

void ReportFileProblem(const char* action, const std::string& name, const char* reason) {
    std::string text = std::string("cannot ") + action + " '" + name + "': " + reason;
    ReportProblem(text.c_str());
}

bool NameUsable(const char* name, int nameLength, const char* action, bool report) {
    if (nameLength <= 0) {
        if (report) {
            ReportFileProblem(action, "", "the file name is empty");
        }
        return false;
    }
    if (std::memchr(name, '\0', static_cast<size_t>(nameLength)) != nullptr) {
        if (report) {
            ReportFileProblem(action, std::string(name, static_cast<size_t>(nameLength)),
                              "the file name holds a NUL character");
        }
        return false;
    }
    return true;
}

int AddOpenFile(int fd, const char* name, int nameLength, bool writing) {
    size_t slot = 0;
    while (slot < files.size() && files[slot].fd >= 0) {
        ++slot;
    }
    if (slot == files.size()) {
        files.emplace_back();
    }
    OpenTextFile& file = files[slot];
    file = OpenTextFile{};
    file.fd = fd;
    file.name.assign(name, static_cast<size_t>(nameLength));
    file.writing = writing;
    return static_cast<int>(slot);
}

OpenTextFile* Lookup(const TextFile& file) {
    if (file.handle < 0 || static_cast<size_t>(file.handle) >= files.size()) {
        return nullptr;
    }
    OpenTextFile& open = files[static_cast<size_t>(file.handle)];
    return open.fd >= 0 ? &open : nullptr;
}

// Back to the end of the last complete line: a line that could not be written whole leaves
// nothing of itself behind, and what was reported saved stays readable.
void CutBack(OpenTextFile& file, int64_t length) {
    if (ftruncate(file.fd, static_cast<off_t>(length)) != 0 ||
        lseek(file.fd, static_cast<off_t>(length), SEEK_SET) < 0) {
        ReportFileProblem("cut back", file.name, std::strerror(errno));
        return;
    }
    file.completeLength = length;
}

bool WriteAll(OpenTextFile& file, const std::string& data) {
    size_t written = 0;
    if (!WriteGivingWayToSignals(file.fd, data.data(), data.size(), written)) {
        if (errno == EINTR) {
            return false;  // the end for a signal, and a reader (a FIFO) that takes no more
        }
        ReportFileProblem("write", file.name, std::strerror(errno));
        CutBack(file, file.completeLength);
        return false;
    }
    // Each line is on the disk before the program goes on: a crash loses nothing saved.
    if (fdatasync(file.fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        ReportFileProblem("write", file.name, std::strerror(errno));
        CutBack(file, file.completeLength);
        return false;
    }
    file.completeLength += static_cast<int64_t>(data.size());
    return true;
}

}  // namespace

bool OpenTextFileForReading(const char* name, int nameLength, TextFile& file, bool reportFailure) {
    file.handle = -1;
    if (!NameUsable(name, nameLength, "open", reportFailure)) {
        return false;
    }
    std::string path(name, static_cast<size_t>(nameLength));
    int fd = -1;
    do {
        // Opening a FIFO waits for its writer: a signal meanwhile interrupts the open, and after
        // a stop (Ctrl-Z) it is tried again.
        if (SignalPending()) {
            ActOnSignal();
        }
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (reportFailure) {
            ReportFileProblem("open", path, std::strerror(errno));
        }
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        if (reportFailure) {
            ReportFileProblem("open", path, std::strerror(EISDIR));
        }
        return false;
    }
    file.handle = AddOpenFile(fd, name, nameLength, false);
    return true;
}

namespace {

// Opens a file to write, for a TextFile; reports a failure. An earlier file's permissions, given
// as mode with exactMode, are the new file's whatever the umask makes of them.
bool OpenForWriting(const std::string& path, int flags, mode_t mode, bool exactMode,
                    TextFile& file) {
    // A FIFO waits here for its reader.
    int fd = OpenGivingWayToSignals(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
    if (fd < 0) {
        ReportFileProblem("create", path, std::strerror(errno));
        return false;
    }
    if (exactMode) {
        fchmod(fd, mode);
    }
    MakeNonBlocking(fd);
    file.handle = AddOpenFile(fd, path.data(), static_cast<int>(path.size()), true);
    return true;
}

}  // namespace

bool CreateTextFile(const char* name, int nameLength, TextFile& file) {
    file.handle = -1;
    if (!NameUsable(name, nameLength, "create", true)) {
        return false;
    }
    std::string path(name, static_cast<size_t>(nameLength));
    return FreeToCreate(path) && OpenForWriting(path, O_TRUNC, 0666, false, file);
}

bool CreateTextFileKeepingEarlier(const char* name, int nameLength, TextFile& file) {
    file.handle = -1;
    if (!NameUsable(name, nameLength, "create", true)) {
        return false;
    }
    std::string path(name, static_cast<size_t>(nameLength));
    struct stat target {};
    bool exists = stat(path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT) {
        ReportFileProblem("create", path, std::strerror(errno));
        return false;
    }
    if (exists && S_ISDIR(target.st_mode)) {
        ReportFileProblem("create", path, std::strerror(EISDIR));
        return false;
    }
    if (exists && !S_ISREG(target.st_mode)) {
        // A device or a FIFO holds nothing to keep: it is written as it is.
        return OpenForWriting(path, O_TRUNC, 0666, false, file);
    }
    if (!FreeToCreate(path)) {
        return false;
    }
    // The name itself, a file or a link (one that leads nowhere too), moves aside whole: a copy
    // would follow a link planted under the name.
    struct stat named {};
    mode_t mode = 0666;
    if (lstat(path.c_str(), &named) == 0) {
        // A file the user may not write stays refused, as it was; a link only moves aside.
        if (S_ISREG(named.st_mode) && access(path.c_str(), W_OK) != 0) {
            ReportFileProblem("create", path, std::strerror(errno));
            return false;
        }
        std::string kept = path + "~";
        if (rename(path.c_str(), kept.c_str()) != 0) {
            std::string reason =
                "keeping the earlier file as '" + kept + "' failed: " + std::strerror(errno);
            ReportFileProblem("create", path, reason.c_str());
            return false;
        }
        std::string text = "the earlier '" + path + "' is kept as '" + kept + "'";
        ReportProblem(text.c_str());
        if (exists) {
            mode = target.st_mode & 0777;
        }
    }
    // A file of its own only: never through a link planted after the move.
    return OpenForWriting(path, O_EXCL | O_NOFOLLOW, mode, exists, file);
}

int ReadFileBytes(TextFile& file, char* buffer, int capacity) {
    OpenTextFile* open = Lookup(file);
    if (open == nullptr || open->writing) {
        return -1;
    }
    // What the console holds is shown before a read that may take long (a pipe).
    WriteOutHeldOutput();
    ssize_t count = 0;
    do {
        // A file that never ends (/dev/zero, an endless pipe) must still give way to a signal;
        // after a stop (Ctrl-Z) the reading goes on.
        if (SignalPending()) {
            ActOnSignal();
        }
        count = read(open->fd, buffer, static_cast<size_t>(capacity));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        ReportFileProblem("read", open->name, std::strerror(errno));
        return -1;
    }
    return static_cast<int>(count);
}

bool WriteFileText(TextFile& file, const char* text, int length) {
    OpenTextFile* open = Lookup(file);
    if (open == nullptr || !open->writing) {
        return false;
    }
    open->line.append(text, static_cast<size_t>(length));
    return true;
}

bool WriteFileText(TextFile& file, const char* text) {
    return WriteFileText(file, text, static_cast<int>(std::strlen(text)));
}

bool WriteFileLineEnd(TextFile& file) {
    OpenTextFile* open = Lookup(file);
    if (open == nullptr || !open->writing) {
        return false;
    }
    open->line += "\r\n";
    bool written = WriteAll(*open, open->line);
    open->line.clear();
    return written;
}

int64_t SavedFileLength(const TextFile& file) {
    const OpenTextFile* open = Lookup(file);
    return open == nullptr ? 0 : open->completeLength;
}

void CutTextFile(TextFile& file, int64_t length) {
    OpenTextFile* open = Lookup(file);
    if (open != nullptr && open->writing && length < open->completeLength) {
        CutBack(*open, length);
    }
}

void CloseTextFile(TextFile& file) {
    OpenTextFile* open = Lookup(file);
    if (open != nullptr) {
        if (open->writing && !open->line.empty()) {
            WriteAll(*open, open->line);
        }
        close(open->fd);
        open->fd = -1;
    }
    file.handle = -1;
}

namespace {

// Closes every file still open, with all that was written kept.
void CloseAllTextFiles() {
    for (size_t slot = 0; slot < files.size(); ++slot) {
        TextFile file{static_cast<int>(slot)};
        CloseTextFile(file);
    }
}

}  // namespace

void ResetTextFiles() {
    files.clear();
    runFiles.clear();
    AtOrderlyEnd(CloseAllTextFiles);
}

void NoteRunFile(const std::string& path, const std::string& role) {
    struct stat status {};
    if (!path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        runFiles.push_back({status.st_dev, status.st_ino, role});
    }
}

bool SameRegularFile(const std::string& first, const std::string& second) {
    struct stat one {};
    struct stat other {};
    return !first.empty() && !second.empty() && stat(first.c_str(), &one) == 0 &&
           stat(second.c_str(), &other) == 0 && S_ISREG(one.st_mode) && S_ISREG(other.st_mode) &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

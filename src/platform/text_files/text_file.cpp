#include "platform/text_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/machine/signals.h"
#include "platform/program.h"
#include "platform/terminal/terminal.h"
#include "platform/text_files/text_files.h"

namespace {

struct OpenTextFile {
    int fd = -1;
    std::string name;
    bool writing = false;
    std::string line;  // writing: the line being built
    int64_t completeLength = 0;  // writing: the bytes of the lines on the disk
};

std::vector<OpenTextFile> files;  // a TextFile's handle is its slot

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
    const char* next = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t written = write(file.fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ReportFileProblem("write", file.name, written < 0 ? std::strerror(errno) : "nothing written");
            CutBack(file, file.completeLength);
            return false;
        }
        next += written;
        left -= static_cast<size_t>(written);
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

bool OpenTextFileForReading(const char* name, int nameLength, TextFile& file,
                            bool reportFailure) {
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

bool CreateTextFile(const char* name, int nameLength, TextFile& file) {
    file.handle = -1;
    if (!NameUsable(name, nameLength, "create", true)) {
        return false;
    }
    std::string path(name, static_cast<size_t>(nameLength));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        ReportFileProblem("create", path, std::strerror(errno));
        return false;
    }
    file.handle = AddOpenFile(fd, name, nameLength, true);
    return true;
}

int ReadFileBytes(TextFile& file, char* buffer, int capacity) {
    OpenTextFile* open = Lookup(file);
    if (open == nullptr || open->writing) {
        return -1;
    }
    // What the console holds is shown before a read that may take long (a pipe).
    WriteConsoleOut();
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

void ResetTextFiles() { files.clear(); }

void CloseAllTextFiles() {
    for (size_t slot = 0; slot < files.size(); ++slot) {
        TextFile file{static_cast<int>(slot)};
        CloseTextFile(file);
    }
}

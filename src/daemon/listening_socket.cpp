/*
 * Claims a path for the service's Unix socket and gives it up again. Opening takes the lock file
 * first, then clears a dead socket from the path, then binds, sets the mode and listens; closing
 * removes the socket before the lock is let go. The lock only concerns other rodazirod processes,
 * so a service that does not use it, such as lircd, is found by trying to connect. ListeningSocket
 * carries both descriptors and the identity of the socket file from one call to the other.
 */
#include "daemon/listening_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr mode_t FolderMode = 0700;
constexpr mode_t LockMode = 0644;
constexpr const char* LockSuffix = ".lock";

// Reads errno as it stands, so it has to be called before a close or unlink can change it.
std::string Reason() {
    return std::strerror(errno);
}

// "lircd" gives ".", "/lircd" gives "/", and "/run/x/lircd" gives "/run/x".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool AddressOf(const std::string& path, sockaddr_un& address, std::string& error) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The kernel would end the path at a null byte and so use another name than the one given.
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = "the socket path '" + path + "' names no file";
        return false;
    }
    // One byte is kept for the closing null, which the cleared structure supplies: where sun_path
    // has 108 bytes, 107 is the longest path.
    if (path.size() >= sizeof address.sun_path) {
        error = "the socket path '" + path + "' has " + std::to_string(path.size()) +
                " bytes; a Unix socket's path holds at most " +
                std::to_string(sizeof address.sun_path - 1);
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The process that holds the lock, as it wrote itself into it; "" when it cannot be told.
std::string LockHolder(int lockFd) {
    char text[24] = {};
    ssize_t count = pread(lockFd, text, sizeof text - 1, 0);
    long pid = count > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? " (process " + std::to_string(pid) + ")" : "";
}

bool TakeLock(const std::string& path, ListeningSocket& socket, std::string& error) {
    std::string lockPath = path + LockSuffix;
    // The file is not truncated on opening, because it may belong to a running service whose
    // process number LockHolder is about to read. O_CLOEXEC keeps the descriptor out of programs
    // started later, where a copy would hold on to the lock.
    socket.lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, LockMode);
    if (socket.lockFd < 0) {
        error = "cannot make the lock '" + lockPath + "' beside the socket: " + Reason();
        return false;
    }
    // LOCK_NB refuses at once instead of waiting for the other service to end. The kernel drops
    // the lock when its holder dies, so a lock file left behind does not block a new start.
    if (flock(socket.lockFd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK
                    ? "'" + path + "' is served by another rodazirod" + LockHolder(socket.lockFd)
                    : "cannot lock '" + lockPath + "': " + Reason();
        close(socket.lockFd);
        socket.lockFd = -1;
        return false;
    }
    // Only a refusal's naming of the holder needs these: the lock holds without them.
    std::string pid = std::to_string(getpid()) + "\n";
    bool named = ftruncate(socket.lockFd, 0) == 0 && pwrite(socket.lockFd, pid.data(), pid.size(),
                                                            0) == static_cast<ssize_t>(pid.size());
    static_cast<void>(named);
    return true;
}

// What stands at the path already: nothing, or a socket that nobody answers on any more, which
// goes. A live socket and anything else stay, and the start is refused.
bool ClearPath(const std::string& path, const sockaddr_un& address, std::string& error) {
    struct stat status {};
    // lstat looks at a symbolic link itself, not at its target, so a link is refused below as no
    // socket.
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = "cannot look at '" + path + "': " + Reason();
        return false;
    }
    if (!S_ISSOCK(status.st_mode)) {
        error = "'" + path +
                "' is there and is no socket: rodazirod replaces only a socket that no service "
                "answers on";
        return false;
    }
    // Non-blocking, so that a service too busy to accept cannot hold up this start.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        error = "cannot make a socket: " + Reason();
        return false;
    }
    int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved because the close that follows may change errno.
    int connectError = errno;
    close(probe);
    // EAGAIN means that the listener's queue is full, so somebody is listening there.
    if (connected == 0 || connectError == EAGAIN || connectError == EINPROGRESS) {
        error = "another service answers on '" + path +
                "' (lircd or a rodazirod): stop it first, or give another --socket";
        return false;
    }
    // Only a refused connection shows that nobody listens. Another failure, such as a lack of
    // permission, proves nothing, so the file stays.
    if (connectError != ECONNREFUSED) {
        error = "cannot tell whether a service answers on '" + path +
                "': " + std::strerror(connectError);
        return false;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove the socket left behind at '" + path + "': " + Reason();
        return false;
    }
    return true;
}

void ReleaseLock(ListeningSocket& socket) {
    if (socket.lockFd >= 0) {
        // Unlinked while still locked: after the close, another service could lock this same file
        // and would then lose it.
        unlink((socket.path + LockSuffix).c_str());
        close(socket.lockFd);
        socket.lockFd = -1;
    }
}

}  // namespace

bool DefaultSocketPath(std::string& path, std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        error = std::string("XDG_RUNTIME_DIR is ") +
                (runtime == nullptr ? "not set" : "not a folder's absolute path") +
                ", where the socket goes by default: give its path with --socket PATH";
        return false;
    }
    std::string folder = runtime;
    // With or without a slash at its end, /run/user/1000 gives /run/user/1000/rodaziro/lircd.
    path = folder + (folder.back() == '/' ? "" : "/") + "rodaziro/lircd";
    return true;
}

bool OpenListeningSocket(const std::string& path, mode_t mode, bool makeFolder,
                         ListeningSocket& socket, std::string& error) {
    // What the structure held before is overwritten, not closed, so a socket still open in it must
    // be closed first.
    socket = ListeningSocket{};
    socket.path = path;
    sockaddr_un address{};
    if (!AddressOf(path, address, error)) {
        return false;
    }
    std::string folder = FolderOf(path);
    // Makes only the last folder of the path; the ones above it must exist. One that is there
    // already keeps its mode.
    if (makeFolder && mkdir(folder.c_str(), FolderMode) != 0 && errno != EEXIST) {
        error = "cannot make the folder '" + folder + "' for the socket: " + Reason();
        return false;
    }
    if (!TakeLock(path, socket, error)) {
        return false;
    }
    if (!ClearPath(path, address, error)) {
        ReleaseLock(socket);
        return false;
    }
    socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat status {};
    // bind makes the file with a mode cut down by the umask, so chmod sets the one asked for. It
    // does so before listen, while connections are still refused.
    if (socket.fd < 0 ||
        bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The path is not unlinked here, since a failed bind made no file and whatever stands
        // there is another's. The later failures remove the file that bind made.
        error = "cannot make the socket '" + path + "': " + Reason();
    } else if (chmod(path.c_str(), mode) != 0 || lstat(path.c_str(), &status) != 0) {
        error = "cannot set the mode of the socket '" + path + "': " + Reason();
        unlink(path.c_str());
    } else if (listen(socket.fd, SOMAXCONN) != 0) {
        error = "cannot listen on the socket '" + path + "': " + Reason();
        unlink(path.c_str());
    } else {
        // These let CloseListeningSocket tell this socket from one put at the same path later.
        socket.device = status.st_dev;
        socket.inode = status.st_ino;
        return true;
    }
    if (socket.fd >= 0) {
        close(socket.fd);
        socket.fd = -1;
    }
    ReleaseLock(socket);
    return false;
}

void CloseListeningSocket(ListeningSocket& socket) {
    // Closing twice, or after a failed opening, does nothing.
    if (socket.fd < 0) {
        return;
    }
    close(socket.fd);
    socket.fd = -1;
    struct stat status {};
    if (lstat(socket.path.c_str(), &status) == 0 && status.st_dev == socket.device &&
        status.st_ino == socket.inode) {
        unlink(socket.path.c_str());
    }
    // The lock goes last, so the next service to take it finds this socket already removed.
    ReleaseLock(socket);
}

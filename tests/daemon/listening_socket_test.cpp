// The service's socket: its default place, its mode, a socket left behind replaced, a live one,
// another rodazirod and anything that is no socket refused, and only its own removed at the end.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "daemon/listening_socket.h"
#include "support/sim_session.h"

namespace {

// The tests open a socket with OpenListeningSocket, look at it from outside through the file
// system and plain client sockets, and hand it to CloseListeningSocket. A ListeningSocket with fd
// -1 holds nothing, which must be so after a refusal as after closing. Existence is asked with
// lstat, which also finds a socket that nobody serves.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The mask drops the file type and keeps the permission bits with set-id and sticky. If lstat
// fails, the failure is recorded and the result is 0.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A socket bound at the path: listening, or closed at once and left behind as a dead one.
int BindAt(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the array: the zeroed address then still ends in a NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
        EXPECT_EQ(listen(fd, 4), 0);
        return fd;
    }
    // Closing a Unix socket does not remove its file. The path stays and refuses connections, as
    // after a service that died.
    close(fd);
    return -1;
}

// Needs no accept on the other side: the kernel completes a connection as soon as the socket
// listens and its queue has room.
bool Connects(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The environment variable set for the test's length.
class RuntimeFolder {
  public:
    explicit RuntimeFolder(const char* value) {
        // The value is copied, because setenv may invalidate the pointer getenv returned. Unset
        // and empty are different states, so had is kept besides the text.
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        had = before != nullptr;
        saved = had ? before : "";
        if (value == nullptr) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", value, 1);
        }
    }
    ~RuntimeFolder() {
        if (had) {
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

  private:
    bool had;
    std::string saved;
};

TEST(ListeningSocket, LiesInTheUsersRuntimeFolderByDefault) {
    std::string path;
    std::string error;
    {
        RuntimeFolder runtime("/run/user/1000");
        ASSERT_TRUE(DefaultSocketPath(path, error));
        EXPECT_EQ(path, "/run/user/1000/rodaziro/lircd");
    }
    // Unset, empty and relative are refused alike, and the message has to name both the variable
    // and the option that helps. The cast gives the list one element type, which a bare nullptr
    // would prevent.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/folder"}) {
        RuntimeFolder runtime(value);
        EXPECT_FALSE(DefaultSocketPath(path, error));
        EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
        EXPECT_NE(error.find("--socket PATH"), std::string::npos) << error;
    }
}

TEST(ListeningSocket, ListensWithTheModeAskedForAndGoesWithoutATrace) {
    // A usual umask of 022 would turn 0666 into 0644, so the exact comparison also shows that the
    // umask does not get in the way.
    const mode_t modes[] = {0666, 0660, 0600};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        TempDir dir;
        std::string path = dir.Path("run/lircd");
        ListeningSocket listening;
        std::string error;
        // With true the missing folder run is made, for its owner alone whatever the socket's
        // mode; with false, as in the next test, a missing folder is an error.
        ASSERT_TRUE(OpenListeningSocket(path, mode, true, listening, error)) << error;
        EXPECT_EQ(ModeOf(dir.Path("run")), 0700u);
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_TRUE(Connects(path));
        CloseListeningSocket(listening);
        EXPECT_FALSE(Exists(path));
        EXPECT_FALSE(Exists(path + ".lock"));
        EXPECT_EQ(listening.fd, -1);
    }
}

TEST(ListeningSocket, ReplacesASocketLeftBehindAndRefusesWhatItMustNotTake) {
    TempDir dir;
    std::string stale = dir.Path("stale");
    BindAt(stale, false);
    ListeningSocket listening;
    std::string error;
    ASSERT_TRUE(OpenListeningSocket(stale, 0666, false, listening, error)) << error;
    EXPECT_TRUE(Connects(stale));

    // The first case meets the lock of listening, which this process holds, hence its own process
    // number. The long name alone has 120 characters, and sun_path has 108 bytes with the closing
    // NUL.
    const struct {
        std::string path;
        std::string error;
    } refused[] = {
        {stale, "is served by another rodazirod (process " + std::to_string(getpid()) + ")"},
        {dir.Path("live"), "another service answers on"},
        {dir.Write("file", "keep me"), "is there and is no socket"},
        {dir.Path("missing/lircd"), "cannot make the lock"},
        {dir.Path(std::string(120, 'x')), "a Unix socket's path holds at most 107"},
        {"", "names no file"},
    };
    int live = BindAt(dir.Path("live"), true);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        ListeningSocket other;
        EXPECT_FALSE(OpenListeningSocket(c.path, 0666, false, other, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(other.fd, -1);
    }
    // A refusal must leave what it found: the file's text, the foreign service and the socket
    // opened above.
    EXPECT_EQ(dir.Read("file"), "keep me");
    EXPECT_TRUE(Connects(dir.Path("live")));
    EXPECT_TRUE(Connects(stale));
    close(live);
    CloseListeningSocket(listening);
}

TEST(ListeningSocket, RemovesOnlyTheSocketItMade) {
    TempDir dir;
    std::string path = dir.Path("lircd");
    ListeningSocket listening;
    std::string error;
    ASSERT_TRUE(OpenListeningSocket(path, 0666, false, listening, error)) << error;
    // Someone put another socket in its place meanwhile.
    unlink(path.c_str());
    // Same path, but another file: closing must tell the two apart and not go by the name.
    int other = BindAt(path, true);
    CloseListeningSocket(listening);
    EXPECT_TRUE(Connects(path));
    close(other);
}

}  // namespace

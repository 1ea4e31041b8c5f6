#pragma once

// The Unix socket the service answers on, as lircd keeps its own: made fresh at the start with
// the mode asked for (0666 as lircd's by default), a socket that another service still answers
// on refused with the reason, one left behind by a service that has gone replaced, and removed at
// every orderly end. A lock beside it (the path with ".lock") keeps two services from taking it
// at once.

#include <sys/types.h>
#include <string>

inline constexpr mode_t DefaultSocketMode = 0666;

// $XDG_RUNTIME_DIR/rodaziro/lircd; false with the reason when XDG_RUNTIME_DIR is not set to an
// absolute path.
bool DefaultSocketPath(std::string& path, std::string& error);

struct ListeningSocket {
    int fd = -1;
    int lockFd = -1;
    std::string path;
    dev_t device = 0;  // of the socket made, so that only it is removed
    ino_t inode = 0;
};

// Listens on the path; makeFolder: its folder is made (mode 0700) when it is missing. False, with
// the reason, when the path cannot be had.
bool OpenListeningSocket(const std::string& path, mode_t mode, bool makeFolder,
                         ListeningSocket& socket, std::string& error);

// Stops listening and removes the socket, if it is still the one made.
void CloseListeningSocket(ListeningSocket& socket);

#include "platform/ground/files_giving_way.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "platform/ground/run_state.h"
#include "platform/ground/signals.h"
#include "platform/ground/wait.h"

int OpenGivingWayToSignals(const char* path, int flags, int mode) {
    int fd = -1;
    do {
        // After a stop (Ctrl-Z) the open is tried again.
        while (SignalPending()) {
            ActOnSignal();
        }
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteGivingWayToSignals(int fd, const char* data, size_t size, size_t& written) {
    written = 0;
    while (written < size) {
        ssize_t count = write(fd, data + written, size - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count == 0) {
            errno = EIO;
            return false;
        }
        bool atEnd = !RunGoingOn();
        if (errno == EINTR) {
            if (atEnd && SignalPending()) {
                return false;  // a signal ends even the last write
            }
            if (!atEnd) {
                ActOnSignal();
            }
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        WaitEnd waited =
            WaitForDescriptor(fd, POLLOUT, atEnd && EndingForSignal() ? AtOnce : NoDeadline);
        if (atEnd && (waited == WaitEnd::Signal || waited == WaitEnd::Deadline)) {
            errno = EINTR;
            return false;
        }
    }
    return true;
}

void MakeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

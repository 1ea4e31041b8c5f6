#include "platform/ground/wait.h"

#include <signal.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/ground/hooks.h"
#include "platform/ground/run_state.h"
#include "platform/ground/signals.h"
#include "platform/ground/wait_system.h"

namespace {

struct WaitSource {
    int fd;
    short events;
    void (*onReady)(int fd, short readyEvents);
    bool watched;
};

// A daemon's clients come and go, so the sources are as many as there are.
std::vector<WaitSource> sources;
Hooks<4> heldOutput;

// The descriptors of a sleep, kept from one to the next so that sleeping allocates nothing. A
// handler may wait in its turn (a report on a standard error that stalls): each depth has its own.
constexpr int SleepDepths = 4;
std::vector<pollfd> requestsAtDepth[SleepDepths];
int sleepDepth = 0;

struct DeeperSleep {
    DeeperSleep() { ++sleepDepth; }
    ~DeeperSleep() { --sleepDepth; }
    DeeperSleep(const DeeperSleep&) = delete;
    DeeperSleep& operator=(const DeeperSleep&) = delete;
};

WaitSource* FindSource(int fd) {
    for (WaitSource& source : sources) {
        if (source.fd == fd) {
            return &source;
        }
    }
    return nullptr;
}

// A sleep keeps the caught signals blocked from the last look at a pending signal until it has
// begun: one that came in between would otherwise be seen only after it. A look that does not
// sleep (AtOnce) needs no such care, and costs one system call.
WaitEnd Sleep(int64_t deadline, int fd, short events) {
    bool look = deadline == AtOnce;
    bool anyWatched =
        fd >= 0 || std::any_of(sources.begin(), sources.end(),
                               [](const WaitSource& source) { return source.watched; });
    if (!anyWatched && look) {
        return WaitEnd::Deadline;  // a look at nothing: the next access sees a signal anyway
    }
    sigset_t duringWait;
    if (!look) {
        sigprocmask(SIG_BLOCK, &CaughtSignals(), &duringWait);
    }
    if (SignalPending()) {
        if (!look) {
            sigprocmask(SIG_SETMASK, &duringWait, nullptr);
        }
        if (RunGoingOn()) {
            ActOnSignal();  // while the program ends, a signal changes nothing but the wait
        }
        return WaitEnd::Signal;
    }
    DeeperSleep deeper;
    std::vector<pollfd> ownRequests;
    std::vector<pollfd>& requests =
        sleepDepth <= SleepDepths ? requestsAtDepth[sleepDepth - 1] : ownRequests;
    requests.clear();
    for (const WaitSource& source : sources) {
        if (source.watched) {
            requests.push_back({source.fd, source.events, 0});
        }
    }
    size_t watchedSources = requests.size();
    if (fd >= 0) {
        requests.push_back({fd, events, 0});
    }
    timespec timeout{};
    const timespec* limit = nullptr;
    if (deadline != NoDeadline) {
        int64_t left = deadline == AtOnce ? 0 : std::max<int64_t>(0, deadline - HostNanoseconds());
        timeout = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        limit = &timeout;
    }
    int ready =
        waitSystem.poll(requests.data(), requests.size(), limit, look ? nullptr : &duringWait);
    int waitError = errno;
    if (!look) {
        sigprocmask(SIG_SETMASK, &duringWait, nullptr);
    }
    if (ready < 0) {
        if (waitError == EINTR && SignalPending() && RunGoingOn()) {
            ActOnSignal();
        }
        return WaitEnd::Signal;
    }
    if (ready == 0) {
        return WaitEnd::Deadline;
    }
    bool descriptorReady = fd >= 0 && requests.back().revents != 0;
    // A handler may end the program, or register and remove sources: each is found anew.
    for (size_t index = 0; index < watchedSources; ++index) {
        if (requests[index].revents == 0) {
            continue;
        }
        WaitSource* source = FindSource(requests[index].fd);
        if (source != nullptr && source->watched) {
            source->onReady(source->fd, requests[index].revents);
        }
    }
    return descriptorReady ? WaitEnd::Ready : WaitEnd::Source;
}

}  // namespace

void AddWaitSource(int fd, short events, void (*onReady)(int fd, short readyEvents), bool watched) {
    RemoveWaitSource(fd);
    sources.push_back({fd, events, onReady, watched});
}

void WatchWaitSource(int fd, bool watched) {
    if (WaitSource* source = FindSource(fd)) {
        source->watched = watched;
    }
}

void RemoveWaitSource(int fd) {
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [fd](const WaitSource& source) { return source.fd == fd; }),
                  sources.end());
}

void ResetWait() {
    sources.clear();
    heldOutput.Clear();
}

void AddHeldOutput(void (*writeOut)()) {
    heldOutput.Add(writeOut);
}

void WriteOutHeldOutput() {
    heldOutput.RunInOrder();
}

WaitEnd SleepUntil(int64_t deadline) {
    return Sleep(deadline, -1, 0);
}

WaitEnd WaitForDescriptor(int fd, short events, int64_t deadline) {
    return Sleep(deadline, fd, events);
}

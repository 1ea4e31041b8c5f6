#pragma once

// The one wait. Whatever the program waits for (a key, the host clock that virtual time is ahead
// of, an output that stalls, the moment a transmission goes out), it waits for here: asleep in one
// system call over every descriptor the parts registered, until a deadline on the host clock, a
// descriptor that is ready or a signal. The parts register what they watch when they open it (the
// terminal its standard input, a kernel IR device its descriptor) with what to do when it is
// ready, and what they hold back for the user to see; the wait names none of them.

#include <poll.h>
#include <cstdint>
#include <limits>

// Deadlines are host nanoseconds (HostNanoseconds, ground/wait_system.h).
inline constexpr int64_t NoDeadline = std::numeric_limits<int64_t>::max();
inline constexpr int64_t AtOnce = std::numeric_limits<int64_t>::min();

// A descriptor the wait watches for events, and its handler, which runs inside the wait when the
// descriptor is ready (the wait then ends, so that its caller looks again). A source that is not
// watched stays registered and is left out of the waits: the terminal watches standard input only
// once a look found nothing there, since a file is always ready.
void AddWaitSource(int fd, short events, void (*onReady)(int fd, short readyEvents),
                   bool watched = true);
void WatchWaitSource(int fd, bool watched);
void RemoveWaitSource(int fd);
// No sources and no held output, for the next run.
void ResetWait();

// Output that a part holds back while the program works (the console's text, the recording's
// lines) and writes out when it is told to: before the program waits for the user (the keyboard
// wait), at the end of each timed section, before a read that may take long. A writer must not
// wait for anything but its own descriptor.
void AddHeldOutput(void (*writeOut)());
void WriteOutHeldOutput();

enum class WaitEnd {
    Deadline,  // the host clock reached it
    Source,    // a registered descriptor was ready, its handler run
    Ready,     // the descriptor of WaitForDescriptor is ready
    Signal,    // a signal came, and was acted on unless the run is ending
};

// Asleep until the deadline, a registered descriptor that is ready, or a signal.
WaitEnd SleepUntil(int64_t deadline);
// As SleepUntil, and until fd is ready for the events too (standard input, an output that
// stalls).
WaitEnd WaitForDescriptor(int fd, short events, int64_t deadline);

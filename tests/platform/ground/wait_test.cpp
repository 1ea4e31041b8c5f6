// The one wait on a stand-in for its two system calls (ground_kernel.h): which descriptors each
// sleep watches, for how long, what runs when one is ready, and how a signal ends it.

#include <poll.h>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ground_kernel.h"
#include "platform/ground/orderly_end.h"
#include "platform/ground/signals.h"
#include "platform/ground/wait.h"
#include "platform/program.h"

namespace {

// The tests script a fake clock and a fake poll through groundKernel: they set when a descriptor
// turns ready or a signal comes, call SleepUntil or WaitForDescriptor, then check the result, the
// recorded polls and how far the clock moved. The handlers just append to file-wide vectors, so
// the order of calls can be compared as well as their number. Wait sources, signal actions and the
// run's state outlive a single test, so the fixture resets them both before and after it.
constexpr int64_t Millisecond = 1000000;

std::vector<std::pair<int, short>> handled;

void NoteReady(int fd, short events) {
    handled.push_back({fd, events});
}

// Keeps the order of the poll array, so comparing the result also checks the order of the sources.
std::vector<int> Watched(const FakePoll& poll) {
    std::vector<int> fds;
    for (const pollfd& request : poll.descriptors) {
        fds.push_back(request.fd);
    }
    return fds;
}

std::vector<int> actedOn;

void NoteSignal(int number) {
    actedOn.push_back(number);
}

// A run going on, with nothing registered and SIGTERM and SIGTSTP noted instead of acted on.
class OneWait : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetOrderlyEnd(0, nullptr, "rodaziro", false);
        ResetWait();
        ResetSignals();
        // Has to come before any raise(SIGTERM): with no handler installed, the default action
        // would end the test program.
        InstallSignalHandlers();
        SetSignalAction(SIGTERM, NoteSignal);
        SetSignalAction(SIGTSTP, NoteSignal);
        // The signal tests need a run going on: after FinishRun a wait still returns Signal but
        // leaves the action uncalled.
        BeginRun();
        handled.clear();
        actedOn.clear();
    }
    void TearDown() override {
        ResetSignals();
        ResetWait();
        ResetOrderlyEnd(0, nullptr, "rodaziro", false);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it is there
    // during the resets too.
    StandInGroundKernel kernel;
};

TEST_F(OneWait, SleepsOnEveryWatchedSourceUntilTheDeadline) {
    AddWaitSource(5, POLLIN, NoteReady);
    AddWaitSource(6, POLLIN, NoteReady, false);
    AddWaitSource(7, POLLPRI, NoteReady);
    int64_t start = groundKernel.now;
    EXPECT_EQ(SleepUntil(start + 3 * Millisecond), WaitEnd::Deadline);
    EXPECT_EQ(groundKernel.now, start + 3 * Millisecond);
    // Asserted, not expected, because polls[0] is read next and must exist.
    ASSERT_EQ(groundKernel.polls.size(), 1u);
    const FakePoll& poll = groundKernel.polls[0];
    EXPECT_EQ(Watched(poll), (std::vector<int>{5, 7})) << "an unwatched source is left out";
    // Index 1 is descriptor 7: the unwatched 6 takes no slot in the array.
    EXPECT_EQ(poll.descriptors[1].events, POLLPRI);
    // The deadline is a moment on the clock, but the poll gets what is left of it: start + 3 ms
    // less start.
    EXPECT_EQ(poll.timeoutNanoseconds, 3 * Millisecond);
    EXPECT_TRUE(poll.signalsLetIn);
    EXPECT_TRUE(handled.empty());
    // Watched again, it is in the next sleep; removed, in none.
    WatchWaitSource(6, true);
    RemoveWaitSource(5);
    SleepUntil(groundKernel.now + Millisecond);
    EXPECT_EQ(Watched(groundKernel.polls.back()), (std::vector<int>{6, 7}));
}

TEST_F(OneWait, AReadySourceIsHandledAndEndsTheWait) {
    AddWaitSource(5, POLLIN, NoteReady);
    AddWaitSource(7, POLLIN, NoteReady);
    int64_t start = groundKernel.now;
    groundKernel.readyAt[7] = {start + Millisecond, POLLIN};
    EXPECT_EQ(SleepUntil(start + 10 * Millisecond), WaitEnd::Source);
    EXPECT_EQ(groundKernel.now, start + Millisecond);
    EXPECT_EQ(handled, (std::vector<std::pair<int, short>>{{7, POLLIN}}));
}

TEST_F(OneWait, ADescriptorOfOneWaitIsReadyBesideTheSourcesHandledWithIt) {
    AddWaitSource(5, POLLIN, NoteReady);
    int64_t start = groundKernel.now;
    groundKernel.readyAt[5] = {start + 2 * Millisecond, POLLIN};
    groundKernel.readyAt[9] = {start + 2 * Millisecond, POLLOUT};
    // Both descriptors turn ready at 2 ms. The wait's own one decides the result, yet the handler
    // of 5 still runs.
    EXPECT_EQ(WaitForDescriptor(9, POLLOUT, NoDeadline), WaitEnd::Ready);
    EXPECT_EQ(Watched(groundKernel.polls.back()), (std::vector<int>{5, 9}));
    EXPECT_EQ(groundKernel.polls.back().timeoutNanoseconds, -1) << "no deadline, no timeout";
    EXPECT_EQ(handled, (std::vector<std::pair<int, short>>{{5, POLLIN}}));
    // Only the source ready: the wait ends for it, its own descriptor not ready.
    groundKernel.readyAt.erase(9);
    handled.clear();
    // Descriptor 5 keeps its entry in readyAt, which is what ends this wait although it has no
    // deadline.
    EXPECT_EQ(WaitForDescriptor(9, POLLOUT, NoDeadline), WaitEnd::Source);
    EXPECT_EQ(handled.size(), 1u);
}

// Changes the list of sources while the wait is still handing out ready ones.
void ReplaceSelfWithEight(int fd, short events) {
    NoteReady(fd, events);
    RemoveWaitSource(fd);
    AddWaitSource(8, POLLIN, NoteReady);
}

TEST_F(OneWait, AHandlerMayRemoveItsSourceAndRegisterAnother) {
    AddWaitSource(5, POLLIN, ReplaceSelfWithEight);
    AddWaitSource(7, POLLIN, NoteReady);
    int64_t start = groundKernel.now;
    groundKernel.readyAt[5] = {start, POLLIN};
    groundKernel.readyAt[7] = {start, POLLIN};
    EXPECT_EQ(SleepUntil(start + Millisecond), WaitEnd::Source);
    // Walking the live list by index would fail here: with 5 gone and 8 added it holds 7, 8, so
    // index 1 would skip 7 and reach 8.
    EXPECT_EQ(handled, (std::vector<std::pair<int, short>>{{5, POLLIN}, {7, POLLIN}}));
    groundKernel.readyAt.clear();
    SleepUntil(start + Millisecond);
    EXPECT_EQ(Watched(groundKernel.polls.back()), (std::vector<int>{7, 8}));
}

TEST_F(OneWait, ASignalEndsTheWaitAndIsActedOnBeforeOrWhileItSleeps) {
    AddWaitSource(5, POLLIN, NoteReady);
    int64_t start = groundKernel.now;
    // Pending before the wait: no sleep at all.
    raise(SIGTERM);
    EXPECT_EQ(SleepUntil(start + 10 * Millisecond), WaitEnd::Signal);
    EXPECT_TRUE(groundKernel.polls.empty());
    EXPECT_EQ(actedOn, (std::vector<int>{SIGTERM}));
    EXPECT_EQ(groundKernel.now, start);
    // Coming while it sleeps: the sleep ends there.
    groundKernel.signalAt = start + 4 * Millisecond;
    groundKernel.signalNumber = SIGTSTP;
    EXPECT_EQ(SleepUntil(start + 10 * Millisecond), WaitEnd::Signal);
    EXPECT_EQ(groundKernel.now, start + 4 * Millisecond);
    // SIGTERM appears once, so the second wait did not act on it again.
    EXPECT_EQ(actedOn, (std::vector<int>{SIGTERM, SIGTSTP}));
}

TEST_F(OneWait, WhileTheRunEndsASignalOnlyCutsTheWaitShort) {
    FinishRun();
    raise(SIGTERM);
    EXPECT_EQ(WaitForDescriptor(2, POLLOUT, NoDeadline), WaitEnd::Signal);
    EXPECT_TRUE(actedOn.empty());
    // If the wait used the signal up, ActOnSignal below would have nothing to act on.
    EXPECT_TRUE(SignalPending()) << "it stays for the end to see";
    // Acted on once the end lets it, as a chosen action sees it.
    ActOnSignal();
    EXPECT_EQ(actedOn, (std::vector<int>{SIGTERM}));
}

TEST_F(OneWait, ALookAtNothingAtOnceMakesNoSystemCall) {
    AddWaitSource(5, POLLIN, NoteReady, false);
    // A source that is registered but unwatched counts as nothing to look at.
    EXPECT_EQ(SleepUntil(AtOnce), WaitEnd::Deadline);
    EXPECT_TRUE(groundKernel.polls.empty());
    WatchWaitSource(5, true);
    EXPECT_EQ(SleepUntil(AtOnce), WaitEnd::Deadline);
    ASSERT_EQ(groundKernel.polls.size(), 1u);
    // Zero makes the poll look and return, unlike the -1 of a wait without a deadline.
    EXPECT_EQ(groundKernel.polls[0].timeoutNanoseconds, 0);
}

std::string written;
void WriteConsole() {
    written += "console ";
}
void WriteRecording() {
    written += "recording ";
}

TEST_F(OneWait, HeldOutputIsWrittenOutInTheOrderItWasRegisteredEachOnce) {
    // The fixture does not empty this string, so the test does.
    written.clear();
    AddHeldOutput(WriteConsole);
    AddHeldOutput(WriteRecording);
    // The repeat is dropped and the first place kept; otherwise the text would end in a second
    // "console ".
    AddHeldOutput(WriteConsole);
    WriteOutHeldOutput();
    EXPECT_EQ(written, "console recording ");
    EXPECT_TRUE(groundKernel.polls.empty()) << "writing out is no wait";
}

}  // namespace

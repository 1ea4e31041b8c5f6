// The orderly end as a service of the ground: what the parts registered, run backwards once;
// the program's own end step first; the status it ends with; and reports.

#include <poll.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ground_kernel.h"
#include "platform/ground/orderly_end.h"
#include "platform/ground/signals.h"
#include "platform/ground/wait.h"
#include "platform/program.h"

namespace {

// The order in which finishers ran, one word and a space from each. It is shared by the tests, so
// SetUp empties it.
std::string steps;

void FinishRecording() {
    steps += "recording ";
}
void ReleasePorts() {
    steps += "ports ";
}
void RestoreTerminal() {
    steps += "terminal ";
}

// The steps as the end takes them, on standard error, for a test that watches the process end.
void SayRecording() {
    // Standard error is what a death test matches. The text in steps would be lost with the child
    // process.
    std::fputs("recording completed\n", stderr);
}
void SayTerminal() {
    std::fputs("terminal restored\n", stderr);
}
void SayEndStep(int status) {
    std::fprintf(stderr, "end step %d\n", status);
}

class OrderlyEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        steps.clear();
        ResetOrderlyEnd(0, nullptr, "rodaziro", false);
        ResetWait();
        ResetSignals();
    }
    void TearDown() override { ResetOrderlyEnd(0, nullptr, "rodaziro", false); }

    StandInGroundKernel kernel;
};

// ReleasePorts keeps its first place in the order. If its second registration counted, "ports"
// would come before "recording" in the expected text.
TEST_F(OrderlyEnd, RunsWhatThePartsRegisteredBackwardsAndOnce) {
    AtOrderlyEnd(RestoreTerminal);
    AtOrderlyEnd(ReleasePorts);
    AtOrderlyEnd(FinishRecording);
    AtOrderlyEnd(ReleasePorts);  // a part that registers twice is run once
    // Ending before BeginRun must run nothing and must also leave the registrations in place,
    // since the run below still needs them.
    FinishRun();
    EXPECT_EQ(steps, "") << "no run was going on";
    BeginRun();
    FinishRun();
    EXPECT_EQ(steps, "recording ports terminal ");
    FinishRun();
    EXPECT_EQ(steps, "recording ports terminal ") << "once";
}

TEST_F(OrderlyEnd, TheEndStepComesFirstAndTheStatusIsTheRunsOwn) {
    // A failed output turns status 0 into 1, but an error status of 2 stays 2. The end step is
    // handed the status given to EndProgram, so it still prints 0 in the second case.
    const struct {
        const char* what;
        int status;
        bool outputFailed;
        int exitStatus;
    } cases[] = {
        {"a normal end", 0, false, 0},
        {"a normal end with a failed recording", 0, true, 1},
        {"a parameter error with a failed recording", 2, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The statement runs in a child process, so what one case registers does not reach the
        // next. The pattern is anchored at both ends, so an extra or repeated step fails the case.
        EXPECT_EXIT(
            {
                AtOrderlyEnd(SayTerminal);
                AtOrderlyEnd(SayRecording);
                SetEndStep(SayEndStep);
                BeginRun();
                if (c.outputFailed) {
                    NoteFailedOutput();
                }
                EndProgram(c.status);
            },
            testing::ExitedWithCode(c.exitStatus),
            "^end step " + std::to_string(c.status) +
                "\nrecording completed\nterminal restored\n$");
    }
}

// The expected status is 128 plus the signal's number, 143 for a SIGTERM of 15. The exit with 0
// after ActOnSignal gives a different status if the signal did not end the program.
TEST_F(OrderlyEnd, AnEndingSignalEndsWithItsNumberAfterTheFinishers) {
    EXPECT_EXIT(
        {
            AtOrderlyEnd(SayRecording);
            InstallSignalHandlers();
            SetSignalAction(SIGTERM, EndForSignal);
            BeginRun();
            raise(SIGTERM);
            ActOnSignal();
            std::_Exit(0);  // the signal did nothing
        },
        testing::ExitedWithCode(128 + SIGTERM), "^recording completed\n$");
}

void EndQuietly(int) {
    steps += "chosen ";
}

TEST_F(OrderlyEnd, AProgramChoosesWhatASignalDoesAndGoesOn) {
    InstallSignalHandlers();
    SetSignalAction(SIGTERM, EndForSignal);
    SetSignalAction(SIGHUP, EndQuietly);
    BeginRun();
    // Raising only leaves the signal pending. The chosen action runs in ActOnSignal, which also
    // clears the pending state.
    raise(SIGHUP);
    EXPECT_TRUE(SignalPending());
    ActOnSignal();
    EXPECT_EQ(steps, "chosen ");
    EXPECT_FALSE(SignalPending());
    // TearDown resets only the orderly end, so the signals are reset here.
    ResetSignals();
}

void WriteOutConsole() {
    std::fputs("console\n", stderr);
}

TEST_F(OrderlyEnd, AReportComesAfterWhatTheProgramShowedAndShowsNoControl) {
    BeforeEachReport(WriteOutConsole);
    groundKernel.readyAt[STDERR_FILENO] = {0, POLLOUT};
    testing::internal::CaptureStderr();
    ReportProblem("a name with \x1b[2J in it");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "console\nrodaziro: a name with ^[[2J in it\n");
}

}  // namespace

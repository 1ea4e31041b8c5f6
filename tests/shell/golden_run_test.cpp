// A long scripted run on the fast clock, compared byte for byte with what the program wrote for
// the same scene before its port accesses were put in line: the console, the problems it
// reported and the recording of its transmitter. tests/data/golden-run.py says how the golden
// files were made.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

const std::string Data = RODAZIRO_TEST_DATA;

TEST(GoldenRun, OutputAndRecordingAreAsBefore) {
    TempDir dir;
    std::string recording = dir.Path("sent.txt");
    ProgramResult result = RunRodaziro(
        {}, "", {{"RODAZIRO_SIM_RX", Data + "/golden-run.scene"}, {"RODAZIRO_SIM_TX", recording}});
    EXPECT_EQ(result.status, 0);
    // Compared whole and not with EXPECT_EQ, whose difference of 13 kB would bury the failure.
    std::string expectedOut = ReadWholeFile(Data + "/golden-run.out");
    EXPECT_TRUE(result.out == expectedOut) << "console differs from golden-run.out at byte "
                                           << std::mismatch(result.out.begin(), result.out.end(),
                                                            expectedOut.begin(), expectedOut.end())
                                                      .first -
                                                  result.out.begin();
    EXPECT_EQ(result.err, ReadWholeFile(Data + "/golden-run.err"));
    std::string sent = ReadWholeFile(recording);
    std::string expectedSent = ReadWholeFile(Data + "/golden-run.tx");
    EXPECT_TRUE(sent == expectedSent)
        << "recording differs from golden-run.tx at byte "
        << std::mismatch(sent.begin(), sent.end(), expectedSent.begin(), expectedSent.end()).first -
               sent.begin();
}

}  // namespace

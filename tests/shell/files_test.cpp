// The user's files under hostile circumstances, run as a user runs the program: standard streams
// closed, a disk that fills, files that cannot be read or never end.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile_run.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

const std::string SetUpAnswers = "1\n1\n1\n12\n";

// The code generator sends the all-zero pattern and saves it as "power"; then the input ends.
std::string GeneratorSession(const std::string& keyFile) {
    return SetUpAnswers + "8\n" + keyFile + "\ndev\n\n\npower\n";
}

// Every line of a recording is an item of the pulse/space text.
bool IsRecording(const std::string& text) {
    static const std::regex item("((pulse|space) [0-9]+\n)+");
    return std::regex_match(text, item);
}

TEST(ClosedStreams, ConsoleTextNeverReachesTheUsersFiles) {
    const struct {
        const char* what;
        RunCircumstances circumstances;
        bool sessionRuns;  // false: without standard input the program ends at its first question
    } cases[] = {
        {"stdout closed", {false, true, false, -1}, true},
        {"stderr closed", {false, false, true, -1}, true},
        {"stdout and stderr closed", {false, true, true, -1}, true},
        {"stdin closed", {true, false, false, -1}, false},
        {"all closed", {true, true, true, -1}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string keyFile = dir.Path("made.sny");
        std::string recording = dir.Path("sent.txt");
        ProgramResult run = RunRodaziroIn(c.circumstances, {}, GeneratorSession(keyFile),
                                          {{"RODAZIRO_SIM_TX", recording}});
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        std::string sent = ReadWholeFile(recording);
        if (c.sessionRuns) {
            EXPECT_EQ(ReadWholeFile(keyFile), "dev\r\n000000000000:power\r\n") << c.what;
            EXPECT_TRUE(IsRecording(sent)) << c.what << ":\n" << sent;
        } else {
            EXPECT_EQ(sent, "") << c.what;
        }
        if (!c.circumstances.outputClosed) {
            EXPECT_NE(run.out.find("QUIVO"), std::string::npos) << c.what;
        }
    }
}

}  // namespace

// Every mode, walked with scripted answers and keys, its input cut after every line: the program
// ends in the orderly way each time, with whatever it wrote to its files complete.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

struct ModeSession {
    const char* name;
    std::vector<std::string> lines;  // after the four set-up answers
    const char* writtenFile;         // a file the session writes, or nullptr
};

std::string ExampleFile(const char* name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

std::vector<ModeSession> Sessions(const TempDir& dir) {
    std::string tv = ExampleFile("tv.sny");
    return {
        {"receiver text", {"1", "", "0"}, nullptr},
        {"receiver graphic", {"2", "", "y", "0"}, nullptr},
        {"timing echo", {"3", "", "", "0"}, nullptr},
        {"raw recorder",
         {"4", dir.Path("raw.txt"), "remote", "power", "", "", "y", "0"},
         "raw.txt"},
        {"sony echo", {"5", " q", "0"}, nullptr},
        {"key learning",
         {"6", dir.Path("learned.sny"), "tv", "power", "xa", "y", "0"},
         "learned.sny"},
        {"keypad", {"7", tv, "2", "a1", "0", "0"}, nullptr},
        {"code generator",
         {"8", dir.Path("made.sny"), "dev", "x1X000000000", "m", "mute", "", "x", "", "q", "0"},
         "made.sny"},
        {"verbose keypad", {"9", tv, "1", "b", "0", "0"}, nullptr},
    };
}

std::string Joined(const std::vector<std::string>& lines, size_t count) {
    std::string text = "1\n1\n1\n12\n";
    for (size_t index = 0; index < count; ++index) {
        text += lines[index] + "\n";
    }
    return text;
}

// Every line of a written file ends with CR LF: nothing was left half-written.
bool LinesComplete(const std::string& contents) {
    return contents.empty() ||
           (contents.size() >= 2 && contents.compare(contents.size() - 2, 2, "\r\n") == 0);
}

TEST(CutInput, EveryModeEndsInOrderWhereverItsInputEnds) {
    TempDir dir;
    for (const ModeSession& session : Sessions(dir)) {
        for (size_t cut = 0; cut <= session.lines.size(); ++cut) {
            std::string input = Joined(session.lines, cut);
            ProgramResult result = RunRodaziro({}, input);
            EXPECT_EQ(result.status, 0) << session.name << " cut after " << cut << " lines\n"
                                        << result.out << result.err;
            EXPECT_NE(result.out.find("system timing:"), std::string::npos) << session.name;
            if (session.writtenFile != nullptr) {
                EXPECT_TRUE(LinesComplete(dir.Read(session.writtenFile)))
                    << session.name << " cut after " << cut;
            }
        }
        // The whole session leaves its mode and comes back to the menu.
        ProgramResult whole = RunRodaziro({}, Joined(session.lines, session.lines.size()));
        size_t firstMenu = whole.out.find("0=quit");
        ASSERT_NE(firstMenu, std::string::npos) << session.name;
        EXPECT_NE(whole.out.find("0=quit", firstMenu + 1), std::string::npos) << session.name;
    }
}

// Answers no question accepts: each is asked again, never a crash.
TEST(HostileAnswers, EverySetUpQuestionAsksAgain) {
    const std::string hostile[] = {
        std::string(5000, '7'), std::string("\0", 1) + "1", "\x1b[A\x1b[2J", "70000", "-65537",
        "99999999999999999999", std::string(3000, 'x'),
    };
    const char* questions[] = {"com (1,2,3,4)? ", "receiver input active level (0=low, 1=high) ? ",
                               "transmitter output active level (0=low, 1=high, 2,3=LED) ? ",
                               "number of bits 12, 15 or 20 ? "};
    const char* answers[] = {"1", "1", "1", "12"};
    for (int question = 0; question < 4; ++question) {
        for (const std::string& answer : hostile) {
            std::string input;
            for (int index = 0; index < 4; ++index) {
                if (index == question) {
                    input += answer + "\n";
                }
                input += std::string(answers[index]) + "\n";
            }
            input += "0\n";
            ProgramResult result = RunRodaziro({}, input);
            EXPECT_EQ(result.status, 0) << questions[question];
            std::string asked = questions[question];
            size_t first = result.out.find(asked);
            ASSERT_NE(first, std::string::npos);
            EXPECT_NE(result.out.find(asked, first + asked.size()), std::string::npos)
                << "not asked again after a hostile answer to " << asked;
            EXPECT_NE(result.out.find("0=quit"), std::string::npos);
        }
    }
}

// The questions inside the modes: a hostile answer is refused or taken as text, and the question
// that refuses it comes again.
TEST(HostileAnswers, ModeQuestionsAskAgain) {
    TempDir dir;
    std::string tv = ExampleFile("tv.sny");
    const std::string hostile[] = {std::string(4000, '9'), std::string("\0\0x", 3), "\x1b[15~\x1b",
                                   "-99999999999", "70000"};
    struct Question {
        const char* text;
        std::string before;  // answers that lead to the question
        std::string after;   // answers that then end the session
    };
    const Question questions[] = {
        {"number of message transmissions (typ. 3) (0=quit) ? ", "7\n" + tv + "\n", "0\n0\n"},
        {"pattern (", "8\n" + dir.Path("p.sny") + "\ndev\n", "\n\n\nq\n0\n"},
        {"c=continue q=quit ? ", "8\n" + dir.Path("c.sny") + "\ndev\n\n\n\n", "q\n0\n"},
        {"quit (y/n) ? ", "6\n" + dir.Path("l.sny") + "\ndev\n\n", "y\n0\n"},
        // The raw recorder takes any answer but y back to the key name.
        {"key name (<ret> to quit) ? ", "4\n" + dir.Path("r.txt") + "\ndev\n\n", "\ny\n0\n"},
    };
    for (const Question& question : questions) {
        for (const std::string& answer : hostile) {
            std::string input = "1\n1\n1\n12\n" + question.before + answer + "\n" + question.after;
            ProgramResult result = RunRodaziro({}, input);
            EXPECT_EQ(result.status, 0) << question.text;
            size_t first = result.out.find(question.text);
            ASSERT_NE(first, std::string::npos) << question.text;
            EXPECT_NE(result.out.find(question.text, first + 1), std::string::npos)
                << question.text << " not asked again";
            // The session went on to its end: the menu came back after the mode.
            EXPECT_GT(result.out.rfind("0=quit"), first) << question.text;
        }
    }
}

TEST(HostileAnswers, FileNamesThatNameNoFileAreRefused) {
    TempDir dir;
    const std::string names[] = {
        "",                                     // empty
        dir.Path(""),                           // a directory
        dir.Path("a") + std::string("\0b", 2),  // a NUL inside
        dir.Path(std::string(300, 'n')),        // longer than 255 characters
        "/dev/full",                            // every write fails
    };
    for (const std::string& name : names) {
        // Key learning, the code generator and the raw recorder all create a file first.
        for (const char* entry : {"6", "8", "4"}) {
            std::string input =
                "1\n1\n1\n12\n" + std::string(entry) + "\n" + name + "\ndevice\n\ny\nq\n0\n";
            ProgramResult result = RunRodaziro({}, input);
            EXPECT_EQ(result.status, 0) << entry << " " << name.size();
            EXPECT_NE(result.out.find("file error"), std::string::npos)
                << "menu " << entry << " with a name of " << name.size() << " characters";
            EXPECT_FALSE(result.err.empty()) << "the reason goes to standard error";
        }
    }
}

}  // namespace

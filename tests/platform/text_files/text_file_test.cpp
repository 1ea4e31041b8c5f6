// Text files as the key-code and raw timing files use them: every line end read, Ctrl-Z as the
// end, long lines cut, CR LF written, and failures as results.

#include <sys/stat.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "support/sim_session.h"

namespace {

std::vector<std::string> ReadAllLines(const std::string& path) {
    TextFile file{};
    EXPECT_TRUE(OpenTextFileForReading(path.c_str(), static_cast<int>(path.size()), file));
    std::vector<std::string> lines;
    while (!AtEndOfFile(file)) {
        char buffer[256];
        int length = ReadFileLine(file, buffer, 255);
        EXPECT_EQ(buffer[length], '\0');
        lines.emplace_back(buffer, static_cast<size_t>(length));
    }
    CloseTextFile(file);
    return lines;
}

class TextFileTest : public testing::Test {
  protected:
    void SetUp() override { StartTestPlatform(TestOptions()); }
    void TearDown() override { StopPlatform(); }
    TempDir dir;
};

TEST_F(TextFileTest, EveryLineEndIsReadAndCtrlZEndsTheFile) {
    const struct {
        std::string contents;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\nb\r\rc", {"a", "", "b", "", "c"}},
        {"a\n\x1A"
         "b\n",
         {"a"}},
        {"ab\x1A"
         "cd\n",
         {"ab"}},
        {"\x1A", {}},
        {"", {}},
        {"last", {"last"}},
    };
    for (const auto& c : cases) {
        std::string path = dir.Write("lines.txt", c.contents);
        EXPECT_EQ(ReadAllLines(path), c.lines) << testing::PrintToString(c.contents);
    }
}

TEST_F(TextFileTest, LongLineKeepsItsFirst255Characters) {
    std::string path = dir.Write("long.txt", std::string(255, 'a') + "\n" + std::string(256, 'b') +
                                                 "\r\n" + std::string(1000, 'c') + "\rnext\n");
    std::vector<std::string> expected = {std::string(255, 'a'), std::string(255, 'b'),
                                         std::string(255, 'c'), "next"};
    EXPECT_EQ(ReadAllLines(path), expected);
}

TEST_F(TextFileTest, LinesAreWrittenWithCrLfAndAnExistingFileIsEmptied) {
    std::string path = dir.Write("out.txt", "old contents that must go\n");
    TextFile file{};
    ASSERT_TRUE(CreateTextFile(path.c_str(), static_cast<int>(path.size()), file));
    EXPECT_TRUE(WriteFileText(file, "101:"));
    EXPECT_TRUE(WriteFileText(file, "power and more", 5));
    EXPECT_TRUE(WriteFileLineEnd(file));
    // Each line is in the file as soon as it ends.
    EXPECT_EQ(ReadWholeFile(path), "101:power\r\n");
    EXPECT_TRUE(WriteFileLineEnd(file));
    CloseTextFile(file);
    EXPECT_EQ(ReadWholeFile(path), "101:power\r\n\r\n");
}

TEST_F(TextFileTest, FailuresAreResultsWithTheReasonOnStandardError) {
    mkdir(dir.Path("folder").c_str(), 0755);
    std::string folder = dir.Path("folder");
    std::string missing = dir.Path("missing.txt");
    TextFile file{};

    testing::internal::CaptureStderr();
    EXPECT_FALSE(OpenTextFileForReading(missing.c_str(), static_cast<int>(missing.size()), file));
    EXPECT_FALSE(OpenTextFileForReading(folder.c_str(), static_cast<int>(folder.size()), file));
    EXPECT_FALSE(CreateTextFile(folder.c_str(), static_cast<int>(folder.size()), file));
    EXPECT_FALSE(OpenTextFileForReading("", 0, file));
    EXPECT_FALSE(CreateTextFile("", 0, file));
    EXPECT_FALSE(CreateTextFile("a\0b", 3, file));
    std::string reasons = testing::internal::GetCapturedStderr();
    EXPECT_NE(reasons.find(missing), std::string::npos) << reasons;
    EXPECT_NE(reasons.find(folder), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("empty"), std::string::npos) << reasons;

    // A full disk shows when the line is written out.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(CreateTextFile("/dev/full", 9, file));
    EXPECT_TRUE(WriteFileText(file, "lost"));
    EXPECT_FALSE(WriteFileLineEnd(file));
    CloseTextFile(file);
    reasons = testing::internal::GetCapturedStderr();
    EXPECT_NE(reasons.find("/dev/full"), std::string::npos) << reasons;

    // A closed file takes nothing.
    EXPECT_FALSE(WriteFileText(file, "x"));
    EXPECT_FALSE(WriteFileLineEnd(file));
    EXPECT_TRUE(AtEndOfFile(file));
}

TEST_F(TextFileTest, NamesAreUsedExactly) {
    std::string path = dir.Path(" spaced name.SNY ");
    TextFile file{};
    ASSERT_TRUE(CreateTextFile(path.c_str(), static_cast<int>(path.size()), file));
    EXPECT_TRUE(WriteFileText(file, "x"));
    EXPECT_TRUE(WriteFileLineEnd(file));
    CloseTextFile(file);
    EXPECT_EQ(ReadWholeFile(path), "x\r\n");
}

TEST_F(TextFileTest, ProgramEndClosesFilesKeepingWhatWasWritten) {
    std::string path = dir.Path("unclosed.txt");
    TextFile file{};
    ASSERT_TRUE(CreateTextFile(path.c_str(), static_cast<int>(path.size()), file));
    EXPECT_TRUE(WriteFileText(file, "line"));
    EXPECT_TRUE(WriteFileLineEnd(file));
    EXPECT_TRUE(WriteFileText(file, "half"));
    StopPlatform();
    EXPECT_EQ(ReadWholeFile(path), "line\r\nhalf");
    StartTestPlatform(TestOptions());
}

}  // namespace

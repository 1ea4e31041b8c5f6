// Text files as the key-code and raw timing files use them: bytes read as they are, CR LF
// written, and failures as results.

#include <sys/stat.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "support/sim_session.h"

namespace {

// The whole file through ReadFileBytes, in pieces of pieceBytes.
std::string ReadAllBytes(const std::string& path, int pieceBytes) {
    TextFile file{};
    // The name goes in with its length, and a failed open is noted without ending the helper: a
    // fatal ASSERT needs a void function, and this one returns the contents.
    EXPECT_TRUE(OpenTextFileForReading(path.c_str(), static_cast<int>(path.size()), file));
    std::string contents;
    std::vector<char> piece(static_cast<size_t>(pieceBytes));
    int count = 0;
    // Both 0 and -1 end the loop, so the check after it tells the end of the file from a failed
    // read.
    while ((count = ReadFileBytes(file, piece.data(), pieceBytes)) > 0) {
        EXPECT_LE(count, pieceBytes);
        contents.append(piece.data(), static_cast<size_t>(count));
    }
    EXPECT_EQ(count, 0) << "the end, not a failure";
    CloseTextFile(file);
    return contents;
}

// Each test runs between a start and a stop of the platform, with a temporary directory of its own
// for its files.
class TextFileTest : public testing::Test {
  protected:
    void SetUp() override { StartTestPlatform(TestOptions()); }
    void TearDown() override { StopPlatform(); }
    TempDir dir;
};

// Line ends and the Ctrl-Z end are the key-code reader's: the file gives every byte.
TEST_F(TextFileTest, BytesAreReadAsTheyAreInPiecesOfAnySize) {
    // The length 9 is given because the text holds a NUL, at which a plain C string would end;
    // with the 5000 letters the file has 5009 bytes.
    const std::string contents = std::string("dev\r\n\x1a\0\n\r", 9) + std::string(5000, 'k');
    std::string path = dir.Write("bytes.sny", contents);
    // Pieces of 1 split the CR LF, pieces of 3 leave a last piece of 2 bytes (5009 = 3 * 1669 +
    // 2), and 8192 is more than the whole file.
    for (int pieceBytes : {1, 3, 512, 8192}) {
        EXPECT_EQ(ReadAllBytes(path, pieceBytes), contents) << pieceBytes;
    }
    EXPECT_EQ(ReadAllBytes(dir.Write("empty.sny", ""), 16), "");
}

TEST_F(TextFileTest, AReadThatFailsIsAResultWithTheReason) {
    // Reading this process's memory at address 0 fails with EIO.
    TextFile file{};
    // The open has to succeed, so that the failure comes from the read; 14 is the length of the
    // path.
    ASSERT_TRUE(OpenTextFileForReading("/proc/self/mem", 14, file));
    char piece[16];
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadFileBytes(file, piece, sizeof piece), -1);
    std::string reasons = testing::internal::GetCapturedStderr();
    EXPECT_NE(reasons.find("cannot read '/proc/self/mem': "), std::string::npos) << reasons;
    CloseTextFile(file);
    // Nor does a closed file, or one being written, give anything.
    EXPECT_EQ(ReadFileBytes(file, piece, sizeof piece), -1);
    std::string written = dir.Path("written.txt");
    ASSERT_TRUE(CreateTextFile(written.c_str(), static_cast<int>(written.size()), file));
    // The result is -1 and not 0, which a caller would take for the end of an empty file.
    EXPECT_EQ(ReadFileBytes(file, piece, sizeof piece), -1);
    CloseTextFile(file);
}

TEST_F(TextFileTest, LinesAreWrittenWithCrLfAndAnExistingFileIsEmptied) {
    // The old contents, 26 bytes, are longer than the 11 of the first line written, so a file that
    // was not emptied would show their tail.
    std::string path = dir.Write("out.txt", "old contents that must go\n");
    TextFile file{};
    ASSERT_TRUE(CreateTextFile(path.c_str(), static_cast<int>(path.size()), file));
    EXPECT_TRUE(WriteFileText(file, "101:"));
    // The count limits what is written: 5 of these characters, "power".
    EXPECT_TRUE(WriteFileText(file, "power and more", 5));
    EXPECT_TRUE(WriteFileLineEnd(file));
    // Each line is in the file as soon as it ends.
    EXPECT_EQ(ReadWholeFile(path), "101:power\r\n");
    // With no text before it, a line end gives an empty line, a bare CR LF.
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
    // Linux itself lets a directory be opened for reading, so this expects the refusal at the open
    // and not at the first read.
    EXPECT_FALSE(OpenTextFileForReading(folder.c_str(), static_cast<int>(folder.size()), file));
    EXPECT_FALSE(CreateTextFile(folder.c_str(), static_cast<int>(folder.size()), file));
    EXPECT_FALSE(OpenTextFileForReading("", 0, file));
    EXPECT_FALSE(CreateTextFile("", 0, file));
    // The three bytes include a NUL; taken as a C string, the name would be cut to "a" and a file
    // of that name created.
    EXPECT_FALSE(CreateTextFile("a\0b", 3, file));
    std::string reasons = testing::internal::GetCapturedStderr();
    EXPECT_NE(reasons.find(missing), std::string::npos) << reasons;
    EXPECT_NE(reasons.find(folder), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("empty"), std::string::npos) << reasons;

    // A full disk shows when the line is written out.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(CreateTextFile("/dev/full", 9, file));
    // Text alone still succeeds here, so a caller learns of the loss only from the result of the
    // line end.
    EXPECT_TRUE(WriteFileText(file, "lost"));
    EXPECT_FALSE(WriteFileLineEnd(file));
    CloseTextFile(file);
    reasons = testing::internal::GetCapturedStderr();
    EXPECT_NE(reasons.find("/dev/full"), std::string::npos) << reasons;

    // A closed file takes nothing.
    EXPECT_FALSE(WriteFileText(file, "x"));
    EXPECT_FALSE(WriteFileLineEnd(file));
}

TEST_F(TextFileTest, NamesAreUsedExactly) {
    // Spaces at both ends and capitals in the extension: were the name trimmed or its case
    // changed, reading back by the same path would not find the file.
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
    // This text has no line end and the file is never closed, so stopping the platform must write
    // it out, without adding a CR LF.
    EXPECT_TRUE(WriteFileText(file, "half"));
    StopPlatform();
    EXPECT_EQ(ReadWholeFile(path), "line\r\nhalf");
    // The fixture's TearDown stops the platform once more, so one is running again for it.
    StartTestPlatform(TestOptions());
}

}  // namespace

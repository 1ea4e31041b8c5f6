// The split's folder at the moment a file is created: something planted under the file's name
// after the folder was checked (a link to a file of the user's, or a file) is never written
// through or over. The race is set up by planting between the two calls.

#include <fcntl.h>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>

#include "sny/split_folder.h"
#include "support/sim_session.h"

namespace {

TEST(SplitFolder, ANameTakenAfterTheCheckIsNeverWrittenThrough) {
    TempDir dir;
    std::string victim = dir.Write("victim.txt", "keep me\n");
    const struct {
        const char* what;
        bool link;
    } cases[] = {{"a link to the user's file", true}, {"a file", false}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = dir.Path("frames" + std::to_string(++run));
        SplitFolder split;
        std::string error;
        ASSERT_TRUE(OpenSplitFolder(folder, split, error)) << error;
        std::string planted = folder + "/" + SplitFileName(1);
        if (c.link) {
            ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        } else {
            dir.Write("frames" + std::to_string(run) + "/" + SplitFileName(1), "planted\n");
        }
        EXPECT_FALSE(WriteSplitFile(split, SplitFileName(1), "pulse 2400\n", error));
        EXPECT_NE(error.find("File exists"), std::string::npos) << error;
        EXPECT_TRUE(WriteSplitFile(split, SplitFileName(2), "pulse 2400\n", error)) << error;
        CloseSplitFolder(split);
        EXPECT_EQ(ReadWholeFile(victim), "keep me\n");
        EXPECT_EQ(ReadWholeFile(folder + "/" + SplitFileName(2)), "pulse 2400\n");
        // The next split refuses the folder rather than remove what it did not make.
        EXPECT_FALSE(OpenSplitFolder(folder, split, error));
        EXPECT_NE(error.find("no earlier split made"), std::string::npos) << error;
    }
}

}  // namespace

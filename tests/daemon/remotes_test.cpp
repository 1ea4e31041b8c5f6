// The remotes served: key-code files and folders of them, named as sny export --to lircd names
// them, two of one name refused, and a reload that keeps what no longer loads.

#include <sys/stat.h>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/remotes.h"
#include "remote_fixture.h"
#include "support/sim_session.h"

namespace {

const std::string Tv = "Sony TV\r\n101010010000:power\r\n010010010000:volume up\r\n";
const std::string Av = "AV receiver\r\n101010000001100:power\r\n";
const std::string BluRay = "Blu-ray\r\n01011000101101000111:play\r\n";

std::vector<std::string> Names(const std::vector<Remote>& remotes) {
    std::vector<std::string> names;
    for (const Remote& remote : remotes) {
        names.push_back(remote.name);
    }
    return names;
}

// A remote is named after its file, not after the device line inside it: "av.receiver.sny" loses
// its ending and its inner dot becomes an underscore. A file named outright needs no ending, as
// "bd" shows.
TEST(Remotes, NamesEachFileAndKeyAsTheLircdExportDoes) {
    TempDir dir;
    std::vector<Remote> remotes;
    std::string error;
    ASSERT_TRUE(LoadRemotes({dir.Write("living room tv.sny", Tv), dir.Write("av.receiver.sny", Av),
                             dir.Write("bd", BluRay)},
                            remotes, error))
        << error;
    EXPECT_EQ(Names(remotes), (std::vector<std::string>{"living_room_tv", "av_receiver", "bd"}));
    ASSERT_EQ(remotes[0].keys.size(), 2u);
    EXPECT_EQ(remotes[0].keys[1].name, "volume_up");
    // The digits read as a binary number, first digit highest: 0100 1001 0000 is 0x490.
    EXPECT_EQ(remotes[0].keys[1].lircCode, 0x490u);
    EXPECT_EQ(remotes[0].bitCount, 12);
    EXPECT_EQ(remotes[1].bitCount, 15);
    EXPECT_EQ(remotes[2].bitCount, 20);
    EXPECT_EQ(remotes[2].keys[0].lircCode, 0x58b47u);
    EXPECT_EQ(WidthsServed(remotes), (std::vector<int>{12, 15, 20}));
}

// Three entries must be left out, each for its own reason: a folder that bears the right ending, a
// file whose name begins with a dot, and a file with another ending.
TEST(Remotes, TakesAFoldersKeyCodeFilesSortedAndNothingElseOfIt) {
    TempDir dir;
    mkdir(dir.Path("remotes").c_str(), 0755);
    mkdir(dir.Path("remotes/folder.sny").c_str(), 0755);
    dir.Write("remotes/tv.sny", Tv);
    dir.Write("remotes/av.sny", Av);
    dir.Write("remotes/.hidden.sny", Tv);
    dir.Write("remotes/notes.txt", "not a remote");
    dir.Write("remotes/b-d.sny", BluRay);
    std::vector<Remote> remotes;
    std::string error;
    ASSERT_TRUE(LoadRemotes(
        {dir.Path("remotes"), dir.Write("extra.sny", Tv + "000000010000:1\r\n")}, remotes, error))
        << error;
    // Sorting stays within the folder. Over the whole list "extra" would come before "tv", but
    // here it follows the folder's three because its argument comes second.
    EXPECT_EQ(Names(remotes), (std::vector<std::string>{"av", "b-d", "tv", "extra"}));
    EXPECT_EQ(remotes[1].path, dir.Path("remotes/b-d.sny"));
}

// The first three cases clash in different ways: one file name in two folders, names that differ
// only in case, and a space that becomes an underscore. The message starts with the later file,
// and one bad file is enough to refuse the whole start.
TEST(Remotes, RefusesAStartWithAFileThatDoesNotLoadOrTwoOfOneName) {
    TempDir dir;
    const struct {
        std::vector<std::string> files;  // written with Tv unless they hold ':'
        std::string error;
    } cases[] = {
        {{"tv.sny", "sub/tv.sny"}, "sub/tv.sny: the remote's name 'tv' is that of"},
        {{"tv.sny", "TV.sny"}, "TV.sny: the remote's name 'TV' is that of"},
        {{"a b.sny", "a_b.sny"}, "a_b.sny: the remote's name 'a_b' is that of"},
        {{"tv.sny", "missing.sny"}, "cannot read '"},
    };
    mkdir(dir.Path("sub").c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> paths;
        for (const std::string& name : c.files) {
            // Only missing.sny is left unwritten, so its path leads to no file.
            paths.push_back(name == "missing.sny" ? dir.Path(name) : dir.Write(name, Tv));
        }
        std::vector<Remote> remotes;
        std::string error;
        EXPECT_FALSE(LoadRemotes(paths, remotes, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::vector<Remote> remotes;
    std::string error;
    // A code of four digits does not load, and the message gives the path and the line of the key,
    // 2, as the device line is the first.
    EXPECT_FALSE(LoadRemotes({dir.Write("bad.sny", "device\r\n1010:x\r\n")}, remotes, error));
    EXPECT_NE(error.find(dir.Path("bad.sny") + ":2: "), std::string::npos) << error;
}

// Names match whatever their case but only as a whole, so "t" and "pow" find nothing.
TEST(Remotes, FindsRemotesKeysAndHeardCodesAsLircdDoes) {
    std::vector<Remote> remotes = {
        MakeRemote(
            "tv", {{"power", "101010010000"}, {"Power", "101010010000"}, {"mute", "001010010000"}}),
        MakeRemote("tv2", {{"power2", "101010010000"}, {"other", "111111111111"}}),
        MakeRemote("av", {{"power", "101010000001100"}}),
    };
    ASSERT_NE(FindRemote(remotes, "TV"), nullptr);
    EXPECT_EQ(FindRemote(remotes, "TV")->name, "tv");
    EXPECT_EQ(FindRemote(remotes, "t"), nullptr);
    // Both "power" and "Power" match here, so the address is compared to show that the first of
    // them is returned.
    EXPECT_EQ(FindKey(remotes[0], "POWER"), &remotes[0].keys[0]);
    EXPECT_EQ(FindKey(remotes[0], "pow"), nullptr);

    const struct {
        int bitCount;
        std::string digits;
        std::string remote;  // "" when no key holds the bits
        std::string key;
    } heard[] = {
        // The first file that holds the bits names the key, and in it the first key.
        {12, "101010010000", "tv", "power"},
        {12, "111111111111", "tv2", "other"},
        {15, "101010000001100", "av", "power"},
        {12, "000000000000", "", ""},
        // The same bits at another width are another code.
        {15, "101010010000000", "", ""},
    };
    for (const auto& c : heard) {
        SCOPED_TRACE(c.digits);
        HeardKey key{};
        // In the last case the three added digits are zeros, so its pattern equals that of tv's
        // power bit for bit. Only the width passed beside it keeps it from being found.
        bool found = FindHeardKey(remotes, c.bitCount, BitsOfDigits(c.digits), key);
        EXPECT_EQ(found, !c.remote.empty());
        if (found) {
            EXPECT_EQ(key.remote->name, c.remote);
            EXPECT_EQ(key.key->name, c.key);
        }
    }
}

TEST(Remotes, AReloadKeepsTheOldKeysOfAFileThatNoLongerLoads) {
    TempDir dir;
    mkdir(dir.Path("remotes").c_str(), 0755);
    dir.Write("remotes/tv.sny", Tv);
    dir.Write("remotes/av.sny", Av);
    std::vector<std::string> arguments = {dir.Path("remotes")};
    std::vector<Remote> remotes;
    std::string error;
    ASSERT_TRUE(LoadRemotes(arguments, remotes, error)) << error;

    // One reload meets five changes: a served file breaks, another gains a key, and of three new
    // files one is good, one is broken and one has a name that differs from a served one only in
    // case.
    dir.Write("remotes/tv.sny", "Sony TV\r\n1010:power\r\n");
    dir.Write("remotes/av.sny", Av + "101010000001101:mute\r\n");
    dir.Write("remotes/new.sny", BluRay);
    dir.Write("remotes/broken.sny", "device\r\n10:x\r\n");
    dir.Write("remotes/AV.sny", Av);
    std::vector<std::string> said = ReloadRemotes(arguments, remotes);
    EXPECT_EQ(Names(remotes), (std::vector<std::string>{"av", "new", "tv"}));
    // The two counts show opposite things: av has two keys because its new text was read, tv
    // because its old keys were kept, as its file now holds a single key line.
    EXPECT_EQ(remotes[0].keys.size(), 2u);
    EXPECT_EQ(remotes[2].keys.size(), 2u);
    EXPECT_EQ(remotes[2].keys[1].name, "volume_up");
    ASSERT_EQ(said.size(), 3u);
    // The files served before first: a new file cannot take a served remote's name.
    EXPECT_NE(said[0].find("tv.sny:2: "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("its remote 'tv' keeps its keys"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("AV.sny: the remote's name 'AV' is that of"), std::string::npos)
        << said[1];
    EXPECT_NE(said[2].find("broken.sny:2: "), std::string::npos) << said[2];
    EXPECT_NE(said[2].find("it is not served"), std::string::npos) << said[2];

    // A file gone from the folder is gone from the remotes; a folder that is gone keeps them all.
    std::remove(dir.Path("remotes/new.sny").c_str());
    // tv.sny is still broken at this point, so the old keys must also outlast a second reload that
    // cannot read them.
    said = ReloadRemotes(arguments, remotes);
    EXPECT_EQ(Names(remotes), (std::vector<std::string>{"av", "tv"}));
    // An argument that leads nowhere leaves the whole list alone and gives a single message, not
    // one for each remote.
    said = ReloadRemotes({dir.Path("gone")}, remotes);
    EXPECT_EQ(Names(remotes), (std::vector<std::string>{"av", "tv"}));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the remotes stay as they were"), std::string::npos) << said[0];
}

}  // namespace

// The program's light and sny's files against the real Linux IR tools: lirc's irsimreceive and
// irsimsend (the lircd.conf that sny writes), v4l-utils' ir-ctl (its capture formats as scenes,
// and its --send parser on every transmission sny cuts out) and ir-keytable (sny's keymaps). The
// tools come from Debian
// (.ci/run installs lirc and v4l-utils); a missing tool fails the test.

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "echo_reading.h"
#include "sny/linux_key_codes.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

struct ExampleRemote {
    const char* file;
    int bitCount;
};
const ExampleRemote Remotes[] = {{"tv.sny", 12}, {"av-receiver.sny", 15}, {"blu-ray.sny", 20}};

// The keys of a key-code file, name and bits, in file order.
std::vector<std::pair<std::string, std::string>> KeysOf(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string text = ReadWholeFile(path);
    std::regex line("\n([01]+):([^\r\n]+)");
    for (auto match = std::sregex_iterator(text.begin(), text.end(), line);
         match != std::sregex_iterator(); ++match) {
        keys.push_back({(*match)[2], (*match)[1]});
    }
    return keys;
}

std::string LircName(std::string name) {
    for (char& c : name) {
        c = c == ' ' ? '_' : c;
    }
    return name;
}

std::string WriteLircd(const TempDir& dir, const std::string& example) {
    ProgramResult conf =
        RunCommand({std::string(SNY_BINARY), "export", "--to", "lircd", Example(example)}, "");
    EXPECT_EQ(conf.status, 0) << conf.err;
    return dir.Write("remote.conf", conf.out);
}

// The program's keypad presses every key of the file once, in file order, onto a recording.
std::string RecordEveryKey(const TempDir& dir, const std::string& example) {
    ProgramResult listing = RunCommand({RODAZIRO_BINARY, "1", "1", Example(example)}, "", "\r");
    std::string hotkeys;
    for (const auto& [name, bits] : KeysOf(Example(example))) {
        std::smatch match;
        std::regex entry(
            "(?:^|\n| )(\\S):" + std::regex_replace(name, std::regex("[-+.]"), "\\$&") +
            "(?: {2,}|\n| *$)");
        EXPECT_TRUE(std::regex_search(listing.out, match, entry)) << name << listing.out;
        hotkeys += match[1];
    }
    std::string recording = dir.Path("sent.txt");
    ProgramResult run = RunCommand({RODAZIRO_BINARY, "1", "1", Example(example)}, "",
                                   hotkeys + "\r", {{"RODAZIRO_SIM_TX", recording}});
    EXPECT_EQ(run.status, 0) << run.err;
    return recording;
}

TEST(RealTools, IrsimreceiveNamesEveryKeyTheKeypadSent) {
    for (const ExampleRemote& remote : Remotes) {
        SCOPED_TRACE(remote.file);
        TempDir dir;
        std::string conf = WriteLircd(dir, remote.file);
        // A recording ends with the last pulse; LIRC decodes a frame once the gap after it has
        // begun, so the silence that follows the program's end is added.
        std::string recording = dir.Write(
            "received.txt", ReadWholeFile(RecordEveryKey(dir, remote.file)) + "space 45000\n");
        ProgramResult received = RunCommand({"irsimreceive", conf, recording}, dir.Path(""));
        ASSERT_EQ(received.status, 0) << received.err;
        // One line a frame: code, repeat count, name, remote; a press starts at repeat 00.
        std::vector<std::string> pressed;
        int frames = 0;
        std::regex line("[0-9a-f]+ ([0-9a-f]{2}) (\\S+) \\S+\n");
        for (auto match = std::sregex_iterator(received.out.begin(), received.out.end(), line);
             match != std::sregex_iterator(); ++match) {
            ++frames;
            if ((*match)[1] == "00") {
                pressed.push_back((*match)[2]);
            }
        }
        std::vector<std::string> expected;
        for (const auto& [name, bits] : KeysOf(Example(remote.file))) {
            expected.push_back(LircName(name));
        }
        EXPECT_EQ(pressed, expected) << received.out;
        EXPECT_EQ(frames, 3 * static_cast<int>(expected.size()));  // three frames a key press
    }
}

TEST(RealTools, IrsimsendLightPlaysIntoTheEchoAndKeyLearning) {
    for (const ExampleRemote& remote : Remotes) {
        SCOPED_TRACE(remote.file);
        TempDir dir;
        std::string conf = WriteLircd(dir, remote.file);
        auto keys = KeysOf(Example(remote.file));
        ASSERT_GE(keys.size(), 2u);
        dir.Write("keys.txt", LircName(keys[0].first) + "\n" + LircName(keys[1].first) + "\n");
        // Each key three times; irsimsend writes simsend.out in its working folder.
        ProgramResult sent =
            RunCommand({"irsimsend", "-c", "3", "-l", "keys.txt", conf}, dir.Path(""));
        ASSERT_EQ(sent.status, 0) << sent.err;
        std::string light = dir.Read("simsend.out");
        std::vector<std::string> expected(3, keys[0].second);
        expected.insert(expected.end(), 3, keys[1].second);
        EXPECT_EQ(EchoedCodes(light, remote.bitCount), expected);

        // Key learning (menu entry 6) on the same light saves the first key's bits.
        std::string learned = dir.Path("learned.sny");
        std::string scene = "space 3000000\n" + light +
                            "space 300000\nkey \\r\nspace 100000\nkey \\ry\\r\n"
                            "space 100000\nkey 0\\r\n";
        ProgramResult run = RunCommand(
            {RODAZIRO_BINARY}, "",
            "1\r1\r1\r" + std::to_string(remote.bitCount) + "\r6\r" + learned + "\rdev\rfirst\r",
            {{"RODAZIRO_SIM_RX", dir.Write("scene", scene)}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadWholeFile(learned), "dev\r\n" + keys[0].second + ":first\r\n") << run.out;
    }
}

TEST(RealTools, IrCtlAndMode2CapturesPlayIntoTheEcho) {
    const struct {
        int bitCount;
        std::vector<std::string> codes;
    } expected[] = {
        {12, std::vector<std::string>(3, "000001100001")},
        {15, std::vector<std::string>(2, "110011000001001")},
        {20, std::vector<std::string>(3, "11101000000100000100")},
    };
    for (const char* capture : {"receive.txt", "receive-older.txt", "mode2.txt"}) {
        std::string text = ReadWholeFile(std::string(RODAZIRO_TEST_DATA) + "/ir-ctl/" + capture);
        ASSERT_FALSE(text.empty()) << capture;
        for (const auto& bits : expected) {
            EXPECT_EQ(EchoedCodes(text, bits.bitCount), bits.codes)
                << capture << " " << bits.bitCount;
        }
    }
}

TEST(RealTools, SnyDecodeShowsTheRecordingsCodesAndIrCtlTakesEachTransmission) {
    for (const ExampleRemote& remote : Remotes) {
        SCOPED_TRACE(remote.file);
        TempDir dir;
        std::string recording = RecordEveryKey(dir, remote.file);
        ProgramResult decoded = RunCommand({std::string(SNY_BINARY), "decode", recording}, "");
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        std::vector<std::string> codes;
        std::regex line("\n[0-9]+ +([01]+) +sony[0-9]+:0x[0-9A-F]+ ");
        for (auto match = std::sregex_iterator(decoded.out.begin(), decoded.out.end(), line);
             match != std::sregex_iterator(); ++match) {
            codes.push_back((*match)[1]);
        }
        std::vector<std::string> expected;
        for (const auto& [name, bits] : KeysOf(Example(remote.file))) {
            expected.insert(expected.end(), 3, bits);
        }
        EXPECT_EQ(codes, expected);

        // ir-ctl parses a --send file before it opens the device: on /dev/null, a file it takes
        // gives only the complaint about the device, one it does not a warning or an error.
        ProgramResult split = RunCommand(
            {std::string(SNY_BINARY), "decode", "--split", dir.Path("sent"), recording}, "");
        ASSERT_EQ(split.status, 0) << split.err;
        for (size_t number = 1; number <= expected.size(); ++number) {
            char name[32];
            std::snprintf(name, sizeof name, "sent/message-%03zu.txt", number);
            ProgramResult send =
                RunCommand({"ir-ctl", "-d", "/dev/null", "--send", dir.Path(name)}, "");
            EXPECT_EQ(send.err,
                      "/dev/null: failed to get lirc features: Inappropriate ioctl for "
                      "device\n")
                << name;
        }
    }
    // The same check on a file beyond ir-ctl's limit of 1024 edges shows that it can fail.
    TempDir dir;
    std::string edges;
    for (int edge = 0; edge < 1025; ++edge) {
        edges += (edge % 2 == 0 ? "pulse 600\n" : "space 600\n");
    }
    ProgramResult send =
        RunCommand({"ir-ctl", "-d", "/dev/null", "--send", dir.Write("many", edges)}, "");
    EXPECT_NE(send.err.find("warning"), std::string::npos) << send.err;
}

TEST(RealTools, IrKeytableReadsEveryKeymapSnyWrites) {
    for (const ExampleRemote& remote : Remotes) {
        SCOPED_TRACE(remote.file);
        TempDir dir;
        ProgramResult keymap =
            RunCommand({SNY_BINARY, "export", "--to", "keymap", Example(remote.file)}, "");
        ASSERT_EQ(keymap.status, 0) << keymap.err;
        std::string path = dir.Write("keymap.toml", keymap.out);
        // ir-keytable reads the keymap before it looks for a device (there is none here); it
        // names every key code it does not know.
        ProgramResult read = RunCommand({"ir-keytable", "-w", path, "-s", "rc99"}, "");
        std::string name = remote.file;
        name.resize(name.size() - 4);  // the remote is named after the file, without ".sny"
        EXPECT_EQ(read.err.find("Read " + name + " table\n"), 0u) << read.err;
        EXPECT_EQ(read.err.find("not recognised"), std::string::npos) << read.err;
    }
    // Every key code that sny's table gives a common name is one ir-keytable knows, and every
    // name of the table maps, written as users write it.
    for (size_t first = 0; first < CommonKeyNameCount; first += 100) {
        std::string sny = "table\r\n";
        size_t keys = 0;
        for (size_t index = first; index < CommonKeyNameCount && keys < 100; ++index, ++keys) {
            std::string bits;
            for (int bit = 0; bit < 7; ++bit) {
                bits += ((keys >> bit) & 1) != 0 ? '1' : '0';
            }
            std::string name = CommonKeyNames[index].name;
            for (char& c : name) {
                c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            sny += bits + "10000:" + name + "\r\n";
        }
        TempDir dir;
        ProgramResult keymap =
            RunCommand({SNY_BINARY, "export", "--to", "keymap", dir.Write("table.sny", sny)}, "");
        ASSERT_EQ(keymap.status, 0) << keymap.err;
        EXPECT_EQ(keymap.out.find("KEY_...\""), std::string::npos) << keymap.out;
        ProgramResult read = RunCommand(
            {"ir-keytable", "-w", dir.Write("table.toml", keymap.out), "-s", "rc99"}, "");
        EXPECT_EQ(read.err.find("not recognised"), std::string::npos) << read.err;
    }
    // The same check on a key code Linux does not have shows that it can fail.
    TempDir dir;
    std::string bad = dir.Write("bad.toml",
                                "[[protocols]]\nname = \"x\"\nprotocol = \"sony\"\n"
                                "variant = \"sony12\"\n[protocols.scancodes]\n"
                                "0x10015 = \"KEY_VIDEO_1\"\n");
    ProgramResult read = RunCommand({"ir-keytable", "-w", bad, "-s", "rc99"}, "");
    EXPECT_NE(read.err.find("not recognised"), std::string::npos) << read.err;
}

}  // namespace

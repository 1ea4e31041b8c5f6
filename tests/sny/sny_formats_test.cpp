// sny's exports and imports: fixtures written from each format's public description, round trips
// for every bit count, and hostile files refused with file:line and nothing written.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}
std::string Fixture(const std::string& name) {
    return std::string(RODAZIRO_TEST_DATA) + "/exchange/" + name;
}

ProgramResult Sny(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {std::string(SNY_BINARY)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, "");
}

// The file as the program writes key-code files: CR LF line ends.
std::string WithCrLf(const std::string& text) {
    std::string lines;
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return lines;
}

// The bits of each key line of a key-code file, in order.
std::vector<std::string> BitLines(const std::string& file) {
    std::vector<std::string> bits;
    size_t at = file.find('\n');
    while (at != std::string::npos && at + 1 < file.size()) {
        bits.push_back(file.substr(at + 1, file.find(':', at) - at - 1));
        at = file.find('\n', at + 1);
    }
    return bits;
}

TEST(SnyFormats, FixturesOfEachFormatImportAsTheirSonyCodes) {
    const struct {
        const char* format;
        const char* fixture;
        const char* sny;
    } cases[] = {
        {"flipper", "flipper-sirc.ir",
         "flipper-sirc.ir\r\n101010010000:Power\r\n101010000001:Learned\r\n"},
        {"flipper", "flipper-sirc15.ir",
         "flipper-sirc15.ir\r\n010010000001100:Vol_up\r\n101010000001100:Power\r\n"},
        {"flipper", "flipper-sirc20.ir",
         "flipper-sirc20.ir\r\n00101100000100010000:Ch_next\r\n01001100101110011100:Play\r\n"},
        {"pronto", "pronto-rm-y168.txt", "pronto-rm-y168.txt\r\n101010010000:POWER\r\n"},
        {"lircd", "lircd-sony.conf",
         "Sony_RM-Y168\r\n101010010000:POWER\r\n110100010000:ENTER\r\n000100010000:9\r\n"
         "001010010000:MUTE\r\n"},
    };
    for (const auto& c : cases) {
        ProgramResult result = Sny({"import", "--from", c.format, Fixture(c.fixture)});
        EXPECT_EQ(result.status, 0) << c.fixture << result.err;
        EXPECT_EQ(result.out, c.sny) << c.fixture;
    }
}

TEST(SnyFormats, RoundTripsGiveTheSameFileForEveryBitCount) {
    TempDir dir;
    for (const char* example : {"tv.sny", "av-receiver.sny", "blu-ray.sny"}) {
        std::string original = WithCrLf(ReadWholeFile(Example(example)));
        for (const char* format : {"flipper", "pronto"}) {
            SCOPED_TRACE(std::string(example) + " via " + format);
            ProgramResult exported = Sny({"export", "--to", format, Example(example)});
            ASSERT_EQ(exported.status, 0) << exported.err;
            ProgramResult imported =
                Sny({"import", "--from", format, dir.Write("exported", exported.out)});
            ASSERT_EQ(imported.status, 0) << imported.err;
            EXPECT_EQ(imported.out, original);
        }
        // A keymap keeps the Linux key codes: the codes come back under those names, in order;
        // a key that has none is a comment there and does not come back.
        ProgramResult keymap = Sny({"export", "--to", "keymap", Example(example)});
        ProgramResult fromKeymap =
            Sny({"import", "--from", "keymap", dir.Write("keymap.toml", keymap.out)});
        ASSERT_EQ(fromKeymap.status, 0) << fromKeymap.err;
        std::vector<std::string> all = BitLines(original);
        std::vector<std::string> back = BitLines(fromKeymap.out);
        size_t commented = 0;
        for (size_t at = 0; (at = keymap.out.find("\n# 0x", at)) != std::string::npos; ++at) {
            ++commented;
        }
        EXPECT_EQ(back.size() + commented, all.size()) << keymap.out;
        size_t next = 0;
        for (const std::string& bits : back) {
            while (next < all.size() && all[next] != bits) {
                ++next;
            }
            EXPECT_LT(next++, all.size()) << bits << " out of order";
        }
        // lircd.conf names hold no spaces: the codes come back, the names with '_'.
        ProgramResult exported = Sny({"export", "--to", "lircd", Example(example)});
        ProgramResult imported =
            Sny({"import", "--from", "lircd", dir.Write("remote.conf", exported.out)});
        ASSERT_EQ(imported.status, 0) << imported.err;
        std::string expected = original.substr(original.find('\n') + 1);
        for (size_t at = 0; (at = expected.find(' ', at)) != std::string::npos;) {
            expected[at] = '_';
        }
        EXPECT_EQ(imported.out.substr(imported.out.find('\n') + 1), expected) << example;
    }
}

TEST(SnyFormats, ExportsCarryTheKernelScancodes) {
    ProgramResult irctl = Sny({"export", "--to", "irctl", Example("tv.sny")});
    EXPECT_NE(irctl.out.find("\nir-ctl -S sony12:0x10015  # power\n"), std::string::npos)
        << irctl.out;
    ProgramResult keymap = Sny({"export", "--to", "keymap", Example("tv.sny")});
    EXPECT_NE(keymap.out.find("protocol = \"sony\"\nvariant = \"sony12\"\n"), std::string::npos)
        << keymap.out;
    EXPECT_NE(keymap.out.find("\n0x10015 = \"KEY_POWER\"\n"), std::string::npos);
    EXPECT_NE(keymap.out.find("\n0x10012 = \"KEY_VOLUMEUP\"\n"), std::string::npos);
    EXPECT_NE(keymap.out.find("\n0x10000 = \"KEY_NUMERIC_1\"\n"), std::string::npos);
    ProgramResult twenty = Sny({"export", "--to", "irctl", Example("blu-ray.sny")});
    EXPECT_NE(twenty.out.find("\nir-ctl -S sony20:0x1AE21A  # play\n"), std::string::npos);
}

TEST(SnyFormats, HostileFilesAreRefusedWithTheirLineAndNothingWritten) {
    const std::string flipper = "Filetype: IR signals file\nVersion: 1\n";
    const std::string sirc = "name: Power\ntype: parsed\nprotocol: SIRC\n";
    const std::string keymapHead =
        "[[protocols]]\nprotocol = \"sony\"\nvariant = \"sony12\"\n[protocols.scancodes]\n";
    const std::string lircHead =
        "begin remote\n  name x\n  bits 12\n  flags SPACE_ENC\n  header 2400 600\n"
        "  one 1200 600\n  zero 600 600\n";
    const std::string power =
        "0000 0068 0000 000D 0060 0018 0030 0018 0018 0018 0030 0018 0018 "
        "0018 0030 0018 0018 0018 0018 0018 0030 0018 0018 0018 0018 0018 "
        "0018 0018 0018 0400";
    const struct {
        const char* format;
        std::string text;
        int line;
    } cases[] = {
        {"flipper", "", 1},
        {"flipper", "Filetype: Flipper SubGhz Key File\nVersion: 1\n", 1},
        {"flipper", "Filetype: IR signals file\nVersion: 2\n", 2},
        {"flipper",
         flipper + "name: Power\ntype: parsed\nprotocol: NECext\naddress: 01 00 00 00\n"
                   "command: 15 00 00 00\n",
         5},
        {"flipper", flipper + sirc + "address: 01 00\ncommand: 15 00 00 00\n", 6},
        {"flipper", flipper + sirc + "address: 20 00 00 00\ncommand: 15 00 00 00\n", 6},
        {"flipper", flipper + sirc + "address: 01 00 00 00\ncommand: 80 00 00 00\n", 6},
        {"flipper", flipper + sirc + "address: 01 00 00 zz\ncommand: 15 00 00 00\n", 6},
        {"flipper", flipper + "type: parsed\n", 3},
        {"flipper", flipper + "name: x\ntype: magic\n", 4},
        {"flipper", flipper + "name: x\nshape: round\n", 4},
        {"flipper",
         flipper + sirc + "address: 01 00 00 00\ncommand: 15 00 00 00\n" +
             "name: Vol\ntype: parsed\nprotocol: SIRC15\naddress: 30 00 00 00\n"
             "command: 12 00 00 00\n",
         8},
        // NEC's 9 ms header, raw.
        {"flipper",
         flipper + "name: Nec\ntype: raw\nfrequency: 38000\nduty_cycle: 0.33\n"
                   "data: 9000 4500 560 560 560 1690\n",
         7},
        {"flipper", flipper + "name: Raw\ntype: raw\ndata: 2400 x 600\n", 5},
        {"flipper", flipper + "name: Raw\ntype: raw\ndata: 99999999999999999999\n", 5},
        {"pronto", "", 0},
        {"pronto", "# only a comment\n", 1},
        {"pronto", "power: 0100 0068 0000 000D\n", 1},
        {"pronto", "power: 0000 0068 0000 000D 0060\n", 1},
        {"pronto", "power: 0000 0068 0000 0001 00zz 0018\n", 1},
        {"pronto", "power: 0000 0000 0000 0001 0060 0018\n", 1},
        {"pronto", "ok: " + power + "\nnec: 0000 006D 0000 0002 0156 00AB 0015 0040\n", 2},
        {"lircd", "", 0},
        {"lircd", "name x\n", 1},
        {"lircd", lircHead + "  begin raw_codes\n", 8},
        {"lircd",
         "begin remote\n  name nec\n  bits 32\n  flags SPACE_ENC\n  header 9000 4500\n"
         "  one 560 1690\n  zero 560 560\n  begin codes\n",
         8},
        {"lircd",
         "begin remote\n  name x\n  bits 12\n  flags RC5\n  header 2400 600\n"
         "  one 1200 600\n  zero 600 600\n  begin codes\n",
         8},
        {"lircd",
         "begin remote\n  name x\n  bits 32\n  flags SPACE_ENC\n  header 2400 600\n"
         "  one 1200 600\n  zero 600 600\n  begin codes\n",
         8},
        {"lircd", lircHead + "  begin codes\n    power 0x1A90\n", 9},
        {"lircd", lircHead + "  begin codes\n    power\n", 9},
        {"lircd", lircHead + "  begin codes\n    power 0xA90\n  end codes\n", 10},
        {"lircd",
         lircHead + "  begin codes\n    power 0xA90\n  end codes\nend remote\n" +
             "begin remote\n  name y\n  bits 15\n  flags SPACE_ENC\n  header 2400 600\n"
             "  one 1200 600\n  zero 600 600\n  begin codes\n    a 0x1\n",
         20},
        {"lircd", lircHead + "  header 2400 abc\n", 8},
        {"keymap", "", 0},
        {"keymap", "[[protocols]]\nname = \"x\"\nprotocol = \"nec\"\n", 3},
        {"keymap", "[[protocols]]\nprotocol = \"sony\"\nvariant = \"sony13\"\n", 3},
        {"keymap", "[[protocols]]\nprotocol = \"sony\"\n[protocols.scancodes]\n", 3},
        {"keymap", keymapHead + "0x200015 = \"KEY_POWER\"\n", 5},
        {"keymap", keymapHead + "0x10015 = KEY_POWER\n", 5},
        {"keymap", keymapHead + "power\n", 5},
        {"keymap", keymapHead + "0x10015 = \"KEY_POWER\"\n[[protocols]]\n", 6},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.Write("hostile", c.text);
        ProgramResult result = Sny({"import", "--from", c.format, path});
        SCOPED_TRACE(c.text);
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("sny: " + path + ":" + std::to_string(c.line) + ": ", 0), 0u)
            << result.err;
    }
}

}  // namespace

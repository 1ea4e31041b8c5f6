// sny's exports and imports: fixtures written from each format's public description, round trips
// for every bit count, and hostile files refused with file:line and nothing written.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

// Drives sny export and sny import as a user would and compares the text they write. Most tests
// form a chain: a key-code file is exported, the result is written to a TempDir, imported again
// and held against the original. The small parsers at the top cut key lines, prefixed lines and
// keymap entries out of that text, so that a check can look at the codes alone. The refusal tests
// go the other way and demand status 1, empty standard output and a message that names the place.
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
    // Existing carriage returns are dropped first and one is put before each line feed, so a file
    // that already has CR LF comes out unchanged instead of with CR CR LF.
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
    // Starts at the end of the first line and so passes over the device line. In
    // "dev\r\n101010010000:power\r\n" the line feed is at 4 and the colon at 17, which gives 17 -
    // 4 - 1 = 12 characters. Each key line must hold a colon, or the piece would run on into the
    // next line. A line feed that ends the file starts no further line.
    std::vector<std::string> bits;
    size_t at = file.find('\n');
    while (at != std::string::npos && at + 1 < file.size()) {
        bits.push_back(file.substr(at + 1, file.find(':', at) - at - 1));
        at = file.find('\n', at + 1);
    }
    return bits;
}

// The lines of a text that begin with the prefix.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // For a last line without a line end, npos is passed on as the length, and substr then
        // takes the rest of the text.
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The scancode lines of a keymap that map a key code, in order.
std::vector<std::string> MappingLines(const std::string& keymap) {
    // Only lines that begin with 0x count, so keys that the keymap carries as "# 0x" comments are
    // left out. The search goes on one past each match, which leaves the next line's own line feed
    // to be found.
    std::vector<std::string> lines;
    for (size_t at = keymap.find("\n0x"); at != std::string::npos;
         at = keymap.find("\n0x", at + 1)) {
        lines.push_back(keymap.substr(at + 1, keymap.find('\n', at + 1) - at - 1));
    }
    return lines;
}

TEST(SnyFormats, FixturesOfEachFormatImportAsTheirSonyCodes) {
    // A file that names no device gives its name, without folders and extension.
    const struct {
        const char* format;
        const char* fixture;
        const char* sny;
    } cases[] = {
        {"flipper", "flipper-sirc.ir",
         "flipper-sirc\r\n101010010000:Power\r\n101010000001:Learned\r\n"},
        {"flipper", "flipper-sirc15.ir",
         "flipper-sirc15\r\n010010000001100:Vol_up\r\n101010000001100:Power\r\n"},
        {"flipper", "flipper-sirc20.ir",
         "flipper-sirc20\r\n00101100000100010000:Ch_next\r\n01001100101110011100:Play\r\n"},
        {"pronto", "pronto-rm-y168.txt", "pronto-rm-y168\r\n101010010000:POWER\r\n"},
        {"keymap", "keymap-sony12.toml",
         "RM-Y168\r\n101010010000:KEY_POWER\r\n010010010000:KEY_VOLUMEUP\r\n"
         "110010010000:KEY_VOLUMEDOWN\r\n"},
    };
    // Standard error must be empty too: a clean import gives no remarks.
    for (const auto& c : cases) {
        ProgramResult result = Sny({"import", "--from", c.format, Fixture(c.fixture)});
        EXPECT_EQ(result.status, 0) << c.fixture << result.err;
        EXPECT_EQ(result.out, c.sny) << c.fixture;
        EXPECT_EQ(result.err, "") << c.fixture;
    }
}

TEST(SnyFormats, RoundTripsGiveTheSameFileForEveryBitCount) {
    TempDir dir;
    for (const char* example : {"tv.sny", "av-receiver.sny", "blu-ray.sny"}) {
        // Import writes CR LF, so the example is brought to the same line ends before whole files
        // are compared.
        std::string original = WithCrLf(ReadWholeFile(Example(example)));
        for (const char* format : {"flipper", "pronto"}) {
            SCOPED_TRACE(std::string(example) + " via " + format);
            ProgramResult exported = Sny({"export", "--to", format, Example(example)});
            ASSERT_EQ(exported.status, 0) << exported.err;
            // The file is simply called "exported", yet the first line must come back as the
            // original's. The device name therefore has to travel inside the exported text and
            // cannot be taken from the file name.
            ProgramResult imported =
                Sny({"import", "--from", format, dir.Write("exported", exported.out)});
            ASSERT_EQ(imported.status, 0) << imported.err;
            EXPECT_EQ(imported.out, original);
        }
        // A keymap keeps the Linux key codes: the codes come back under those names, in order;
        // a key that has none is a comment there, counted on standard error, and does not come
        // back.
        ProgramResult keymap = Sny({"export", "--to", "keymap", Example(example)});
        ProgramResult fromKeymap =
            Sny({"import", "--from", "keymap", dir.Write("keymap.toml", keymap.out)});
        ASSERT_EQ(fromKeymap.status, 0) << fromKeymap.err;
        std::vector<std::string> all = BitLines(original);
        std::vector<std::string> back = BitLines(fromKeymap.out);
        size_t commented = 0;
        // Stepping one past each match moves the search on; without it the same comment would be
        // found for ever.
        for (size_t at = 0; (at = keymap.out.find("\n# 0x", at)) != std::string::npos; ++at) {
            ++commented;
        }
        // No key may vanish silently: each is either mapped and read back, or a comment.
        EXPECT_EQ(back.size() + commented, all.size()) << keymap.out;
        if (commented > 0) {
            EXPECT_NE(keymap.err.find(std::to_string(commented) + " of " +
                                      std::to_string(all.size()) + " keys stand for no Linux"),
                      std::string::npos)
                << keymap.err;
        } else {
            EXPECT_EQ(keymap.err, "");
        }
        // Walks both lists once to show that the codes read back stand in the original order, with
        // gaps allowed. With A B C exported and A C back, A matches at 0, B is skipped and C
        // matches at 2; with C A back, A would run off the end. Moving next past each match keeps
        // one original line from serving twice.
        size_t next = 0;
        for (const std::string& bits : back) {
            while (next < all.size() && all[next] != bits) {
                ++next;
            }
            EXPECT_LT(next++, all.size()) << bits << " out of order";
        }
        // And a keymap read in comes out again with every mapping it held.
        ProgramResult again =
            Sny({"export", "--to", "keymap", dir.Write("keymap.sny", fromKeymap.out)});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(MappingLines(again.out), MappingLines(keymap.out));
        EXPECT_EQ(again.err, "");
        // lircd.conf names hold no spaces: the codes come back, the names with '_'.
        ProgramResult exported = Sny({"export", "--to", "lircd", Example(example)});
        ProgramResult imported =
            Sny({"import", "--from", "lircd", dir.Write("remote.conf", exported.out)});
        ASSERT_EQ(imported.status, 0) << imported.err;
        // The device lines are cut off on both sides, so only the key lines are compared.
        std::string expected = original.substr(original.find('\n') + 1);
        // Only names can hold spaces here, so replacing them throughout leaves the bits alone:
        // "volume up" is expected as "volume_up".
        for (size_t at = 0; (at = expected.find(' ', at)) != std::string::npos;) {
            expected[at] = '_';
        }
        EXPECT_EQ(imported.out.substr(imported.out.find('\n') + 1), expected) << example;
    }
}

// Sony's nominal frame: a 2.4 ms header, then for each bit a 0.6 ms space and a mark of 1.2 ms
// for a one, 0.6 ms for a zero.
int SonyFrameMicroseconds(const std::string& bits) {
    // For 101010010000, four ones of 1800 and eight zeros of 1200 make 2400 + 7200 + 9600 = 19200.
    // The length depends on the bits, so two keys of one remote can need different gaps.
    int length = 2400;
    for (char bit : bits) {
        length += 600 + (bit == '1' ? 1200 : 600);
    }
    return length;
}

// Each key as the keypad sends a press: three frames, the silence after each the rest of 45 ms.
TEST(SnyFormats, IrCtlCommandsSendThreeFramesOnTheSonyRaster) {
    // The row of null pointers has only the general checks made on its file: one command for each
    // key and three frames in each command.
    const struct {
        const char* example;
        const char* bits;
        const char* scancode;
        const char* name;
    } keys[] = {
        {"tv.sny", "101010010000", "sony12:0x10015", "power"},
        {"tv.sny", "010010010000", "sony12:0x10012", "volume up"},
        {"av-receiver.sny", nullptr, nullptr, nullptr},
        {"blu-ray.sny", "01011000101101000111", "sony20:0x1AE21A", "play"},
    };
    for (const auto& key : keys) {
        ProgramResult irctl = Sny({"export", "--to", "irctl", Example(key.example)});
        EXPECT_EQ(irctl.status, 0) << irctl.err;
        // One command a key, every one with three frames.
        std::vector<std::string> commands = Lines(irctl.out, "ir-ctl ");
        EXPECT_EQ(commands.size(), BitLines(ReadWholeFile(Example(key.example))).size());
        for (const std::string& command : commands) {
            size_t frames = 0;
            // Every " -S " stands for one frame to send, as ir-ctl takes a scancode after each.
            for (size_t at = command.find(" -S "); at != std::string::npos;
                 at = command.find(" -S ", at + 1)) {
                ++frames;
            }
            EXPECT_EQ(frames, 3u) << command;
        }
        // Has to come before the lines below, since building a string from a null pointer is
        // undefined.
        if (key.bits == nullptr) {
            continue;
        }
        // What is left of 45 ms after the frame: 45000 - 19200 = 25800 for power, and 45000 -
        // 32400 = 12600 for play, whose 20 bits hold ten ones.
        std::string gap = std::to_string(45000 - SonyFrameMicroseconds(key.bits));
        std::string frame = std::string(" -S ") + key.scancode;
        std::string line =
            "\nir-ctl --gap " + gap + frame + frame + frame + "  # " + key.name + "\n";
        EXPECT_NE(irctl.out.find(line), std::string::npos) << line << irctl.out;
    }
}

TEST(SnyFormats, ExportsCarryTheKernelScancodes) {
    // A scancode holds the device above the lowest 16 bits and the command below: 0x10015 is
    // device 1, command 0x15 = 21.
    ProgramResult keymap = Sny({"export", "--to", "keymap", Example("tv.sny")});
    EXPECT_NE(keymap.out.find("protocol = \"sony\"\nvariant = \"sony-12\"\n"), std::string::npos)
        << keymap.out;
    EXPECT_NE(keymap.out.find("\n0x10015 = \"KEY_POWER\"\n"), std::string::npos);
    EXPECT_NE(keymap.out.find("\n0x10012 = \"KEY_VOLUMEUP\"\n"), std::string::npos);
    // The digit 1 is command 0 of device 1, so a command of zero must be mapped like any other.
    EXPECT_NE(keymap.out.find("\n0x10000 = \"KEY_NUMERIC_1\"\n"), std::string::npos);
    // ir-ctl -K sends one frame of a key: the header says so, and where to get three.
    EXPECT_NE(keymap.out.find("-K KEY_... sends a key as one frame"), std::string::npos)
        << keymap.out;
    EXPECT_NE(keymap.out.find("sny export --to irctl"), std::string::npos);
}

TEST(SnyFormats, AKeymapMapsEveryNameThatStandsForALinuxKeyCode) {
    TempDir dir;
    // Case, blanks and hyphens do not hinder a plain name, as "Volume-Down" and "CH +" show, but
    // "Key_power" is neither a plain name nor a key code as written. Volume-Down and vol- lead to
    // the same key code from two scancodes, and both lines must stay.
    const struct {
        const char* name;
        const char* mapping;  // the keymap's line for the key
    } keys[] = {
        {"KEY_VOLUMEUP", "0x10012 = \"KEY_VOLUMEUP\""},  // a key code as it stands
        {"Volume-Down", "0x10013 = \"KEY_VOLUMEDOWN\""},
        {"CH +", "0x10010 = \"KEY_CHANNELUP\""},
        {"vol-", "0x10014 = \"KEY_VOLUMEDOWN\""},
        {"Key_power", "# 0x10015 = \"KEY_...\"  # Key_power"},  // no key code: a comment
        {"input select", "# 0x10025 = \"KEY_...\"  # input select"},
    };
    // Paired with keys by position, one code for each name, so a new name needs its bits at the
    // same index and a higher count in the loop below. The fourth, 0010100 10000, is command 4 +
    // 16 = 20 = 0x14 of device 1, as the vol- line expects.
    const char* const bits[] = {"010010010000", "110010010000", "000010010000",
                                "001010010000", "101010010000", "101001010000"};
    std::string sny = "tv\r\n";
    for (size_t index = 0; index < 6; ++index) {
        sny += std::string(bits[index]) + ":" + keys[index].name + "\r\n";
    }
    std::string path = dir.Write("tv.sny", sny);
    ProgramResult keymap = Sny({"export", "--to", "keymap", path});
    // Keys without a key code are a remark and no failure: the file is written whole and the
    // status stays 0.
    EXPECT_EQ(keymap.status, 0);
    for (const auto& key : keys) {
        // The line ends on both sides make this a match of the whole line, so a mapping that was
        // turned into a comment does not pass for a real one.
        EXPECT_NE(keymap.out.find("\n" + std::string(key.mapping) + "\n"), std::string::npos)
            << key.name << "\n"
            << keymap.out;
    }
    EXPECT_EQ(keymap.err, "sny: " + path +
                              ": 2 of 6 keys stand for no Linux key code sny knows and are "
                              "comments in the keymap, to complete: 'Key_power', 'input select'\n");
}

TEST(SnyFormats, HostileFilesAreRefusedWithTheirLineAndNothingWritten) {
    const std::string flipper = "Filetype: IR signals file\nVersion: 1\n";
    const std::string sirc = "name: Power\ntype: parsed\nprotocol: SIRC\n";
    const std::string keymapHead =
        "[[protocols]]\nprotocol = \"sony\"\nvariant = \"sony12\"\n[protocols.scancodes]\n";
    const std::string lircHead =
        "begin remote\n  name x\n  bits 12\n  flags SPACE_ENC\n  header 2400 600\n"
        "  one 1200 600\n  zero 600 600\n";
    // A good code for power, so the row that puts only ": " before it can be refused for nothing
    // but its empty name.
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
         3},
        {"flipper", flipper + sirc + "address: 01 00\ncommand: 15 00 00 00\n", 6},
        {"flipper", flipper + sirc + "address: 20 00 00 00\ncommand: 15 00 00 00\n", 3},
        {"flipper", flipper + sirc + "address: 01 00 00 00\ncommand: 80 00 00 00\n", 3},
        {"flipper", flipper + sirc + "address: 01 00 00 zz\ncommand: 15 00 00 00\n", 6},
        {"flipper", flipper + "type: parsed\n", 3},
        {"flipper", flipper + "name: x\ntype: magic\n", 4},
        {"flipper", flipper + "name: x\nshape: round\n", 4},
        // NEC's 9 ms header, raw.
        {"flipper",
         flipper + "name: Nec\ntype: raw\nfrequency: 38000\nduty_cycle: 0.33\n"
                   "data: 9000 4500 560 560 560 1690\n",
         3},
        {"flipper", flipper + "name: Raw\ntype: raw\ndata: 2400 x 600\n", 5},
        {"flipper", flipper + "name: Raw\ntype: raw\ndata: 99999999999999999999\n", 5},
        {"pronto", "", 0},
        {"pronto", "# only a comment\n", 1},
        {"pronto", "power: 0100 0068 0000 000D\n", 1},
        {"pronto", "power: 0000 0068 0000 000D 0060\n", 1},
        {"pronto", "power: 0000 0068 0000 0001 00zz 0018\n", 1},
        {"pronto", "power: 0000 0000 0000 0001 0060 0018\n", 1},
        {"pronto", "nec: 0000 006D 0000 0002 0156 00AB 0015 0040\n", 1},
        {"pronto", ": " + power + "\n", 1},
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
        {"keymap", keymapHead + "0x10015 = \"KEY_POWER\" KEY_MUTE\n", 5},
        {"keymap", keymapHead + "0x10015 = \"KEY\\nPOWER\"\n", 5},
        {"keymap", "name = \"x\"\n[protocols.scancodes]\n", 2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the path in the message stays the same and only
        // the line number differs.
        std::string path = dir.Write("hostile", c.text);
        ProgramResult result = Sny({"import", "--from", c.format, path});
        SCOPED_TRACE(c.text);
        EXPECT_EQ(result.status, 1) << result.out;
        // A file may hold good entries before the bad one; none of them may have been written by
        // the time the fault is found.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("sny: " + path + ":" + std::to_string(c.line) + ": ", 0), 0u)
            << result.err;
    }
}

}  // namespace

namespace {

// Names that a careless export would lose: every export writes them so that its import reads
// them back, or refuses with the reason and writes nothing.
TEST(SnyFormats, EveryNameComesBackOrTheExportSaysWhyNot) {
    TempDir dir;
    const std::string bits = "101010010000:";
    // A name in a key-code file is all that follows the colon after the bits, blanks included, so
    // all six are good names there. The rows with a false are those whose ends a Pronto line would
    // lose or whose # it would take as a comment; a # or two blanks further inside do no harm, and
    // "a:b" comes back only if the line is not cut at its first colon.
    const struct {
        std::string name;
        bool prontoKeeps;  // Pronto's "name: code" lines trim names and take '#' as a comment
    } names[] = {
        {"#1 power", false}, {" leading", false}, {"trailing ", false},
        {"a:b", true},       {"x#y", true},       {"two  spaces", true},
    };
    for (const auto& each : names) {
        SCOPED_TRACE("'" + each.name + "'");
        std::string sny = "dev\r\n" + bits + each.name + "\r\n";
        std::string path = dir.Write("names.sny", sny);
        ProgramResult flipper = Sny({"export", "--to", "flipper", path});
        ASSERT_EQ(flipper.status, 0) << flipper.err;
        // Flipper files have to keep every one of these names exactly, blanks at the ends too, so
        // here there is no case for a refusal.
        ProgramResult back =
            Sny({"import", "--from", "flipper", dir.Write("names.ir", flipper.out)});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, sny);

        ProgramResult pronto = Sny({"export", "--to", "pronto", path});
        if (each.prontoKeeps) {
            ASSERT_EQ(pronto.status, 0) << pronto.err;
            ProgramResult again =
                Sny({"import", "--from", "pronto", dir.Write("names.txt", pronto.out)});
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(again.out, sny);
        } else {
            // The message gives the key by its place in the file as well as by name, which helps
            // where blanks at the ends are hard to see.
            EXPECT_EQ(pronto.status, 1);
            EXPECT_EQ(pronto.out, "");
            EXPECT_NE(pronto.err.find("sny: " + path + ": key 1, '" + each.name +
                                      "', cannot be named in a Pronto file: "),
                      std::string::npos)
                << pronto.err;
        }
    }
}

// A file's name is no file content: as a device line it takes the visible form, so that a name
// holding a line end cannot add a key.
TEST(SnyFormats, AFileNameBecomesOneDeviceLine) {
    TempDir dir;
    // The word 000D announces 13 pairs: the header 0060 0018, then one for each bit, where 0030 is
    // a one and 0018 a zero. Read in order they give 101010010000, the key line expected below.
    const std::string power =
        "power: 0000 0068 0000 000D 0060 0018 0030 0018 0018 0018 0030 0018 0018 "
        "0018 0030 0018 0018 0018 0018 0018 0030 0018 0018 0018 0018 0018 "
        "0018 0018 0018 0400\n";
    // The bytes are hexadecimal with the lowest first: command 15 is 21 and address 01 is device
    // 1, the same key as the Pronto code above.
    const std::string signal =
        "Filetype: IR signals file\nVersion: 1\nname: power\ntype: parsed\nprotocol: SIRC\n"
        "address: 01 00 00 00\ncommand: 15 00 00 00\n";
    const struct {
        const char* format;
        std::string text;
    } cases[] = {{"pronto", power}, {"flipper", signal}};
    for (const auto& c : cases) {
        // Neither text names a device, so the file name has to serve. Written raw, its second line
        // would be a well-formed key of twelve ones, and the escape sequence would reach the
        // user's terminal.
        std::string path = dir.Write("tv\n111111111111:evil\x1b[2J.txt", c.text);
        ProgramResult result = Sny({"import", "--from", c.format, path});
        EXPECT_EQ(result.status, 0) << result.err;
        // A control character becomes ^ and the character 64 above it: line feed, 10, gives ^J and
        // escape, 27, gives ^[. The extension .txt is gone, and the only key is the one in the
        // file.
        EXPECT_EQ(result.out, "tv^J111111111111:evil^[[2J\r\n101010010000:power\r\n");
    }
}

// A Ctrl-Z ends a file, as DOS wrote it and as the program reads its own files: what follows is
// no part of it, and no name keeps it.
TEST(SnyFormats, ACtrlZEndsTheFileToImport) {
    TempDir dir;
    // What follows each Ctrl-Z would change or spoil the result if it were read: a second signal
    // or remote left unfinished, or more text on the line of the last code.
    const struct {
        const char* format;
        std::string text;
    } cases[] = {
        {"flipper",
         "Filetype: IR signals file\r\nVersion: 1\r\nname: power\r\ntype: parsed\r\n"
         "protocol: SIRC\r\naddress: 01 00 00 00\r\ncommand: 15 00 00 00\x1a\r\nname: stop"},
        {"pronto",
         "power: 0000 0068 0000 000D 0060 0018 0030 0018 0018 0018 0030 0018 0018 0018 0030 "
         "0018 0018 0018 0018 0018 0030 0018 0018 0018 0018 0018 0018 0018 0018 0400\x1a"
         "stop: rest"},
        {"lircd",
         "begin remote\r\n name dev\r\n bits 12\r\n header 2400 600\r\n one 1200 600\r\n"
         " zero 600 600\r\n gap 45000\r\n begin codes\r\n  power 0xA90\r\n end codes\r\n"
         "end remote\x1a\r\nbegin remote\r\n"},
        {"keymap",
         "[[protocols]]\r\nname = 'dev'\r\nprotocol = 'sony'\r\nvariant = 'sony-12'\r\n"
         "[protocols.scancodes]\r\n0x10015 = 'power'\x1a = 'stop'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ProgramResult result = Sny({"import", "--from", c.format, dir.Write("dos.txt", c.text)});
        // The device line is cut off because it differs: the lircd and keymap texts name "dev",
        // while the other two name no device and fall back on the file name.
        EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), "101010010000:power\r\n")
            << result.err;
    }
}

// sny reads a file to import a line at a time: a line or a file past its limits is refused
// with where it is, however it goes on.
TEST(SnyFormats, AnImportedFileIsReadALineAtATime) {
    TempDir dir;
    // The two characters "# " come on top of 1048576 x, so the line is just past the limit. It is
    // only a comment and has no line end, and is refused all the same.
    std::string longLine = "Filetype: IR signals file\nVersion: 1\n# " + std::string(1048576, 'x');
    ProgramResult tooLong = Sny({"import", "--from", "flipper", dir.Write("long.ir", longLine)});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err, "sny: " + dir.Path("long.ir") + ":3: longer than 1048576 characters\n");
    // 100 bytes below the limit of 16 * 1048576 = 16777216, so this file is read to its end. Each
    // byte is a line, and the missing key is reported at the last one, 16777116.
    std::string lines(16 * 1048576 - 100, '\n');
    ProgramResult empty = Sny({"import", "--from", "pronto", dir.Write("empty.txt", lines)});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "sny: " + dir.Path("empty.txt") + ":" + std::to_string(lines.size()) +
                             ": no key in the file\n");
    // With 200 more line feeds the file is 100 bytes past the limit. The message then gives the
    // file without a line, as its size is at fault and no single line.
    ProgramResult tooBig =
        Sny({"import", "--from", "pronto", dir.Write("big.txt", lines + std::string(200, '\n'))});
    EXPECT_EQ(tooBig.status, 1);
    EXPECT_EQ(tooBig.err, "sny: '" + dir.Path("big.txt") + "' is longer than 16777216 bytes\n");
}

}  // namespace

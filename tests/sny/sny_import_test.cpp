// sny import judges a remote by the light it describes. Each lircd.conf fixture is sent key by key
// by LIRC's irsimsend and its light decoded by the program's Sony echo: the keys must come in
// with the bits that light holds, which the table also writes out. Flipper's raw signals and
// keymaps are checked against their formats' own definitions, and the messages against a table.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "echo_reading.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

std::string Fixture(const std::string& name) {
    return std::string(RODAZIRO_TEST_DATA) + "/exchange/" + name;
}

// The binary's path comes from the build's SNY_BINARY, and the arguments go to the program as
// separate words after it. The folder, empty unless the caller names one, passes through to
// RunCommand unchanged.
ProgramResult Sny(const std::vector<std::string>& arguments, const std::string& folder = "") {
    std::vector<std::string> command = {std::string(SNY_BINARY)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, folder);
}

// The options go between the format and the path, so the file is the last argument whatever a case
// adds. Standard output then holds the .sny text and standard error the notes, which the tests
// check apart.
ProgramResult Import(const std::string& format, const std::vector<std::string>& options,
                     const std::string& path) {
    std::vector<std::string> arguments = {"import", "--from", format};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(path);
    return Sny(arguments);
}

// The lines of the file's remote number `block` (from 0), from its begin remote to its end
// remote: irsimsend sends keys of a file's first remote only.
std::string RemoteBlock(const std::string& conf, int block) {
    std::string text = ReadWholeFile(conf);
    std::string lines;
    // The count starts at -1 because each begin remote raises it before it is compared: the first
    // remote becomes 0, the second 1. A block past the last remote never matches, and the result
    // is then empty.
    int number = -1;
    bool inside = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The newline is taken along with the line, so the lines kept are copied byte for byte,
        // indentation included. Only the trimmed copy below is used to recognise where a remote
        // begins and ends.
        std::string line = text.substr(at, end - at + 1);
        at = end == std::string::npos ? text.size() : end + 1;
        std::string bare = line.substr(0, line.find_last_not_of(" \t\r\n") + 1);
        // A line of blanks alone is already empty here, since npos + 1 is 0 in the line above.
        // find_first_not_of then gives npos, and without the min substr would throw for a start
        // past the end.
        bare = bare.substr(std::min(bare.size(), bare.find_first_not_of(" \t")));
        if (bare == "begin remote") {
            // The comparison also sets inside to false at the begin of any other remote, so a
            // block that lacks its end remote does not run on into the next one.
            inside = ++number == block;
        }
        if (inside) {
            lines += line;
        }
        // This comes after the append so that the end remote line itself is still copied. Tested
        // before it, the block would reach irsimsend without its last line.
        if (bare == "end remote") {
            inside = false;
        }
    }
    return lines;
}

// The light irsimsend sends for one key of the remote, at its first press and `frames` frames
// long.
std::string IrsimsendLight(const std::string& conf, int block, const std::string& key,
                           int frames = 1) {
    TempDir dir;
    std::string remote = dir.Write("remote.conf", RemoteBlock(conf, block));
    ProgramResult sent =
        RunCommand({"irsimsend", "-c", std::to_string(frames), "-k", key, remote}, dir.Path(""));
    EXPECT_EQ(sent.status, 0) << key << ": " << sent.err;
    return dir.Read("simsend.out");
}

// A key as a .sny file writes it. The bits are text in the order they go out on the air:
// "101010010000" is the lircd code 0xA90, and also command 0x15 in seven bits followed by device 1
// in five, each least significant bit first.
struct Key {
    std::string name;
    std::string bits;
};

// Builds the whole file an import must write: the device's line, then one line of bits, colon and
// name for each key, in the order given and with CRLF ends. Comparing it with the output therefore
// checks order and line ends as well as codes.
std::string SnyText(const std::string& device, const std::vector<Key>& keys) {
    std::string text = device + "\r\n";
    for (const Key& key : keys) {
        text += key.bits + ":" + key.name + "\r\n";
    }
    return text;
}

// The light of a case comes from the remote at `block`, but the import chooses its remote by the
// name in `options`, so in a file of several remotes both must point to the same one. Options are
// either empty or at least two words long, as the trace of the test reads the second.
struct LircdCase {
    const char* fixture;
    int block;  // the remote, from 0 in the file
    std::vector<std::string> options;
    // The code length given to the echo; the bits of the case's keys are this long.
    int bitCount;
    std::string device;
    // These keys serve twice, as the names sent through irsimsend and as the exact content of the
    // imported file, so their order must be that of the import.
    std::vector<Key> keys;
    std::vector<std::string> notes;  // each a part of a line on standard error
};

// The bits are those of a first press without repeats, which is why power, off and mute of the
// toggling remote all read the same. In wide_pre_data, 0x154 is 101010100 in binary; its low seven
// bits are 1010100, or 0x54, and these are the first seven bits expected of pre_power. The notes
// hold line numbers of the fixtures, so a line added to a fixture moves them.
const LircdCase LircdCases[] = {
    {"lircd-reverse.conf",
     0,
     {},
     12,
     "reverse",
     {{"power", "101010010000"}, {"volume_up", "010010010000"}, {"KEY_1", "000000010000"}},
     {}},
    {"lircd-swapped.conf",
     0,
     {},
     12,
     "swapped",
     {{"power", "101010010000"}, {"mute", "001010010000"}},
     {}},
    {"lircd-data-fields.conf",
     0,
     {"--remote", "post_data_of_no_bits"},
     12,
     "post_data_of_no_bits",
     {{"power", "101010010000"}},
     {":3: post_data 0x7 holds more than its post_data_bits 0: lircd calls it invalid and "
      "sends none of it"}},
    {"lircd-data-fields.conf",
     1,
     {"--remote", "wide_pre_data"},
     12,
     "wide_pre_data",
     {{"pre_power", "101010010000"}},
     {":17: pre_data 0x154 holds more than its pre_data_bits 7: lircd calls it invalid and "
      "sends its low 7 bits, 0x54"}},
    {"lircd-toggle.conf",
     0,
     {"--remote", "bit"},
     12,
     "bit",
     {{"power", "101010010000"}, {"off", "101010010000"}, {"mute", "101010010000"}},
     {":5: lircd changes the bits 0x800 of its codes at every other press",
      ":15: keys 'power' and 'off' (line 16) send the same light",
      ":15: keys 'power' and 'mute' (line 17) send the same light"}},
    {"lircd-toggle.conf",
     1,
     {"--remote", "repeats"},
     12,
     "repeats",
     {{"rpt_power", "101010010000"}, {"rpt_next", "101010010001"}},
     {":30: key 'rpt_power' sends the light of key 'rpt_next' (line 31) in the repeated frames "
      "of a press"}},
    {"lircd-raw.conf",
     0,
     {"--bits", "12"},
     12,
     "raw",
     {{"power", "101010010000"}, {"enter", "110100010000"}},
     {":11: key 'power': 1 message cut short or broken passed over",
      ":23: key 'nec' passed over: its light is no Sony code"}},
    {"lircd-remotes.conf",
     0,
     {"--remote", "tv"},
     12,
     "tv",
     {{"power", "101010010000"}, {"CD_DISK#1", "000000010000"}},
     {}},
    {"lircd-remotes.conf",
     1,
     {"--remote", "av"},
     15,
     "av",
     {{"muting", "001010000001100"}, {"av_power", "101010000001100"}},
     {}},
    {"lircd-remotes.conf", 2, {"--remote", "bd"}, 20, "bd", {{"play", "01011000101101000111"}}, {}},
    {"lircd-sony.conf",
     0,
     {"--remote", "Sony_RM-Y168"},
     12,
     "Sony_RM-Y168",
     {{"POWER", "101010010000"}, {"ENTER", "110100010000"}},
     {}},
    {"lircd-sony.conf",
     1,
     {"--remote", "Sony_irrecord"},
     12,
     "Sony_irrecord",
     {{"9", "000100010000"}},
     {}},
    {"lircd-sony.conf",
     2,
     {"--remote", "Sony_split"},
     12,
     "Sony_split",
     {{"MUTE", "001010010000"}},
     {}},
};

// The table stands between two independent readings. First the light from irsimsend, decoded by
// the echo, must give the table's bits, then sny must write the same bits from the conf alone. A
// wrong entry in the table thus fails the first check instead of blaming the importer.
TEST(SnyImport, LircdKeysAreTheLightIrsimsendSendsForThem) {
    for (const LircdCase& c : LircdCases) {
        std::string conf = Fixture(c.fixture);
        SCOPED_TRACE(std::string(c.fixture) + " " + (c.options.empty() ? "" : c.options[1]));
        std::string light;
        std::vector<std::string> written;
        for (const Key& key : c.keys) {
            // The long space closes the light of one key before the next begins. All keys of the
            // case are then decoded in one pass, and the codes come out in the order of the keys.
            light += IrsimsendLight(conf, c.block, key.name) + "space 100000\n";
            written.push_back(key.bits);
        }
        EXPECT_EQ(EchoedCodes(light, c.bitCount), written);

        ProgramResult imported = Import("lircd", c.options, conf);
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(imported.out, SnyText(c.device, c.keys));
        for (const std::string& note : c.notes) {
            // The conf's path is put before each note, so a note begins with the colon and line
            // number that follow the file's name. Only a part of the line is sought, and further
            // notes beside it do not fail the case.
            EXPECT_NE(imported.err.find("sny: " + conf + note), std::string::npos) << note << "\n"
                                                                                   << imported.err;
        }
        // A case without notes demands silence: a remote that imports cleanly must not draw a
        // remark of any kind.
        if (c.notes.empty()) {
            EXPECT_EQ(imported.err, "");
        }
    }
}

TEST(SnyImport, ToggledLightIsWhatIrsimsendSendsAtTheNextPressOrFrame) {
    std::string conf = Fixture("lircd-toggle.conf");
    // The second frame of a press of rpt_power is the first of rpt_next, as the note says.
    std::string repeated = IrsimsendLight(conf, 1, "rpt_power", 2);
    EXPECT_EQ(EchoedCodes(repeated, 12),
              (std::vector<std::string>{"101010010000", "101010010001"}));
    // At the next press of the same lircd, off sends what power sends at its first.
    TempDir dir;
    // The list makes one irsimsend process send both keys, so the toggle state left by power is
    // still there for off. Separate calls of IrsimsendLight would each begin at the first press
    // again.
    dir.Write("keys", "power\noff\n");
    ProgramResult sent = RunCommand(
        {"irsimsend", "-l", "keys", dir.Write("bit.conf", RemoteBlock(conf, 0))}, dir.Path(""));
    ASSERT_EQ(sent.status, 0) << sent.err;
    // Power goes out as 0xA90, 101010010000. For off the toggled bit 0x800 is the other way round:
    // 0xA90 with 0x800 flipped is 0x290, or 001010010000.
    EXPECT_EQ(EchoedCodes(dir.Read("simsend.out"), 12),
              (std::vector<std::string>{"101010010000", "001010010000"}));
}

// An import must not invent a code for a key that lircd itself stays silent on. The test first has
// irsimsend show that no light comes out, then expects sny to refuse the file and give the reason.
TEST(SnyImport, ARemoteLircdSendsNoLightForHasNoSonyKey) {
    // With CONST_LENGTH the gap is the length of the whole signal; without one lircd sends no
    // signal at all.
    TempDir dir;
    std::string conf =
        dir.Write("gapless.conf",
                  "begin remote\n  name gapless\n  bits 12\n  flags SPACE_ENC|CONST_LENGTH\n"
                  "  header 2400 600\n  one 1200 600\n  zero 600 600\n  begin codes\n"
                  "    power 0xA90\n  end codes\nend remote\n");
    // The exit status is left unchecked here; what counts is that the light file is empty.
    // Whatever irsimsend said about it is shown if the check fails.
    ProgramResult sent = RunCommand({"irsimsend", "-k", "power", conf}, dir.Path(""));
    EXPECT_EQ(dir.Read("simsend.out"), "") << sent.err;
    ProgramResult imported = Sny({"import", "--from", "lircd", conf});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, "sny: " + conf +
                                ":9: key 'power': lircd sends no light for it: with CONST_LENGTH "
                                "the gap (none given) is the whole signal's length, and the "
                                "signal lasts 19200 us\n");  // 2400 + 12 x 600 + 4 x 1200 + 8 x 600
}

TEST(SnyImport, FlipperRawSignalsAreTheFramesTheyHold) {
    // The fixture's raw power holds a cut frame, a broken one and two whole ones, as the echo
    // shows when it plays; mute holds a 12-bit and a 15-bit frame, two codes.
    std::string ir = Fixture("flipper-glitched.ir");
    // Without --bits the importer must not choose a length by itself. Although two of the three
    // keys agree on 12 bits, it refuses the whole file, writes no keys, and names the option that
    // would settle it.
    ProgramResult plain = Sny({"import", "--from", "flipper", ir});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "");
    EXPECT_NE(plain.err.find("sny: " + ir +
                             ": 2 keys of 12 bits and 1 key of no Sony code: a .sny file holds "
                             "Sony codes of one length; --bits 12 imports the keys of that length"),
              std::string::npos)
        << plain.err;
    // With the length chosen, the keys of 12 bits come in and the third is passed over with a
    // note, which does not make the run fail. The device is named after the file, without its
    // extension.
    ProgramResult twelve = Sny({"import", "--from", "flipper", "--bits", "12", ir});
    EXPECT_EQ(twelve.status, 0) << twelve.err;
    EXPECT_EQ(twelve.out, SnyText("flipper-glitched",
                                  {{"Power", "101010010000"}, {"Volume up", "010010010000"}}));
    EXPECT_NE(twelve.err.find(":8: key 'Power': 2 messages cut short or broken passed over; its 2 "
                              "frames are 101010010000"),
              std::string::npos)
        << twelve.err;
    // Two whole frames are not enough to make a key: they must carry the same code. Mute's differ
    // even in length, 12 bits against 15, so it is dropped although one of them has the length
    // asked for.
    EXPECT_NE(twelve.err.find(":14: key 'Mute' passed over: its light is no Sony code: frames "
                              "of different codes, 001010010000 and 001010000001100"),
              std::string::npos)
        << twelve.err;

    // The same light as a scene: the program's echo takes the two whole frames of power.
    std::string text = ReadWholeFile(ir);
    // The first data line in the file is power's, the signal the check is about. The 6 is the
    // length of "data: ", so the position is that of the first number.
    size_t data = text.find("data: ") + 6;
    std::string light;
    bool pulse = true;
    // The numbers of a raw signal are durations that alternate between pulse and space, starting
    // with a pulse. Each becomes a line of its own for the echo. The last number ends at the
    // newline, and stepping past that ends the loop.
    for (size_t at = data; at < text.find('\n', data);) {
        size_t end = text.find_first_of(" \n", at);
        light += (pulse ? "pulse " : "space ") + text.substr(at, end - at) + "\n";
        pulse = !pulse;
        at = end + 1;
    }
    // Power's cut and broken messages give no code in the echo either, so the importer's count of
    // two whole frames agrees with what the program itself would take from the light.
    EXPECT_EQ(EchoedCodes(light, 12), (std::vector<std::string>{"101010010000", "101010010000"}));
}

// Worked for 0x10015: command 0x15 is 0010101, sent as 1010100, and device 1 is sent as 10000,
// together 101010010000. For 0x1AE21A, command 0x1A is sent as 0101100, device 0x1A as 01011 and
// the extended device 0xE2 as 01000111, which makes the 20 bits of KEY_PLAY.
TEST(SnyImport, KeymapsReadTheScancodesAsTheKernelPacksThem) {
    // The kernel's scancode: device << 16 | extended << 8 | command; on the air the command (7
    // bits), the device (5, or 8 in sony-15), the extended device (8, sony-20), each least
    // significant bit first.
    const std::string protocols = "[[protocols]]\nname = \"remote\"\nprotocol = \"sony\"\n";
    // The cases give the width in three ways: by the variant, spelled with or without its hyphen,
    // by the scancodes themselves, or by --bits. The same 0x10015 becomes 20 bits beside a key
    // with an extended device and 15 under --bits 15; the device field widens and zeros fill it,
    // as its low bits go first.
    const struct {
        std::string text;
        std::vector<std::string> options;
        std::vector<Key> keys;
    } cases[] = {
        {ReadWholeFile(Fixture("keymap-sony12.toml")),
         {},
         {{"KEY_POWER", "101010010000"},
          {"KEY_VOLUMEUP", "010010010000"},
          {"KEY_VOLUMEDOWN", "110010010000"}}},
        {protocols + "variant = \"sony-15\"\n[protocols.scancodes]\n0x300015 = \"KEY_POWER\"\n",
         {},
         {{"KEY_POWER", "101010000001100"}}},
        {protocols + "variant = 'sony20'\n[protocols.scancodes]\n0x1AE21A = 'KEY_PLAY'\n",
         {},
         {{"KEY_PLAY", "01011000101101000111"}}},
        // No variant: the one width that every scancode fits, 20 for an extended device.
        {protocols + "[protocols.scancodes]\n0x1AE21A = \"KEY_PLAY\"\n0x10015 = \"KEY_POWER\"\n",
         {},
         {{"KEY_PLAY", "01011000101101000111"}, {"KEY_POWER", "10101001000000000000"}}},
        {protocols + "[protocols.scancodes]\n0x10015 = \"KEY_POWER\"\n",
         {"--bits", "15"},
         {{"KEY_POWER", "101010010000000"}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = dir.Write("remote.toml", c.text);
        ProgramResult imported = Import("keymap", c.options, path);
        EXPECT_EQ(imported.status, 0) << imported.err;
        // Only the keys are compared. The first line of the output, the device's, is cut off, and
        // so are the two bytes CRLF that SnyText writes for an empty device. Without any newline
        // in the output, npos + 1 is 0 and the whole text is compared.
        EXPECT_EQ(imported.out.substr(imported.out.find('\n') + 1), SnyText("", c.keys).substr(2));
    }
}

// The refusals and notes of sny import: what the file held, and what to do about it.
TEST(SnyImport, MessagesSayWhatIsOffAndWhatToDo) {
    const std::string sony = "  header 2400 600\n  one 1200 600\n  zero 600 600\n  gap 45000\n";
    auto remote = [&](const std::string& name, const std::string& parameters,
                      const std::string& codes) {
        return "begin remote\n  name " + name + "\n" + parameters + "  begin codes\n" + codes +
               "  end codes\nend remote\n";
    };
    std::string hundredAndOne;
    // The loop runs from 0 to 100 inclusive and makes 101 keys, one more than the limit of 100
    // that the message names.
    for (int key = 0; key <= 100; ++key) {
        hundredAndOne += "    k" + std::to_string(key) + " 0xA90\n";
    }
    const std::string flipper = "Filetype: IR signals file\nVersion: 1\n";
    auto signal = [](const std::string& name, const std::string& protocol,
                     const std::string& address) {
        return "name: " + name + "\ntype: parsed\nprotocol: " + protocol + "\naddress: " + address +
               "\ncommand: 15 00 00 00\n";
    };
    // Cases with status 1 are refusals, those with status 0 are imports that succeed but leave a
    // note. Several messages in one case are sought one by one, so their order on standard error
    // is not checked.
    const struct {
        const char* format;
        std::string text;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> messages;  // each the whole of a line, after "sny: FILE"
    } cases[] = {
        {"lircd",
         remote("nec", "  bits 32\n  header 9000 4500\n  one 560 1690\n  zero 560 560\n",
                "    power 0x20DF10EF\n"),
         {},
         1,
         {":8: key 'power': remote 'nec' is no Sony remote: header 9000 4500 (Sony's is 2400 "
          "600)"}},
        {"lircd",
         remote("x", "  bits 12\n  header 2400 600\n  one 560 1690\n  zero 560 560\n",
                "    power 0xA90\n"),
         {},
         1,
         {":8: key 'power': remote 'x' is no Sony remote: one 560 1690 and zero 560 560 (Sony's "
          "are 1200 600 and 600 600, either way round)"}},
        {"lircd",
         remote("x", "  bits 12\n  flags RC5|CONST_LENGTH\n" + sony, "    power 0xA90\n"),
         {},
         1,
         {":10: key 'power': remote 'x' is no Sony remote: flags RC5|CONST_LENGTH: its bits are "
          "sent as RC5, Sony's as SPACE_ENC"}},
        {"lircd",
         remote("x", "  bits 48\n" + sony, "    power 0xA90\n    mute 0x290\n"),
         {},
         1,
         {":9: key 'power': remote 'x' is no Sony remote: codes of 48 bits (bits 48): a Sony code "
          "has 12, 15 or 20; none of the file's 2 keys is a Sony code"}},
        {"lircd",
         remote("x", "  bits 65\n" + sony, "    power 0xA90\n"),
         {},
         1,
         {":3: bits 65: lircd holds codes of at most 64 bits"}},
        {"lircd",
         remote("x", "  bits 12\n" + sony, "    power 0x0A90 0x0A91\n"),
         {},
         1,
         {":9: key 'power': its light is no Sony code: its 2 codes, sent in turn, are not one Sony "
          "code"}},
        {"lircd",
         remote("a", "  bits 12\n" + sony, "    power 0xA90\n") +
             remote("b", "  bits 12\n" + sony, "    power 0xA90\n"),
         {},
         1,
         {": 2 remotes, 'a' and 'b': a .sny file holds one; --remote NAME chooses it"}},
        {"lircd",
         remote("a", "  bits 12\n" + sony, "    power 0xA90\n") +
             remote("b", "  bits 12\n" + sony, "    power 0xA90\n"),
         {"--remote", "c"},
         1,
         {": no remote named 'c' (the file's remotes: 'a' and 'b')"}},
        {"lircd",
         remote("a", "  bits 12\n" + sony, "    power 0xA90\n") +
             remote("a", "  bits 15\n" + sony, "    muting 0x140C\n"),
         {"--remote", "a", "--bits", "15"},
         0,
         {":12: another remote named 'a': its keys come with those before it, as lircd's clients "
          "know them all by that name",
          ":9: key 'power' passed over: a Sony code of 12 bits, not 15"}},
        {"lircd",
         "begin remote\n  name x\n  bits 12\nend remote\n",
         {},
         1,
         {":4: no key in the file"}},
        {"lircd",
         remote("x", "  bits 12\n" + sony, hundredAndOne),
         {},
         1,
         {": 101 keys of 12 bits, more than the 100 a key-code file holds"}},
        {"lircd",
         remote("x", "  bits 12\n" + sony, "    abcdefghijklmnopqrstuvwxyz 0xA90\n"),
         {},
         0,
         {":9: key 'abcdefghijklmnopqrstuvwxyz' is cut to its first 20 characters, "
          "'abcdefghijklmnopqrst', as the program reads names"}},
        {"flipper",
         flipper + signal("Power", "SIRC", "01 00 00 00") + signal("Vol", "SIRC15", "30 00 00 00") +
             signal("Menu", "NECext", "01 00 00 00"),
         {},
         1,
         {": 1 key of 12 bits, 1 key of 15 bits and 1 key of no Sony code: a .sny file holds "
          "Sony codes of one length; --bits 12 or --bits 15 imports the keys of that length"}},
        {"flipper",
         flipper + signal("Power", "SIRC", "01 00 00 00") + signal("Menu", "NECext", "01 00 00 00"),
         {"--bits", "12"},
         0,
         {":8: key 'Menu' passed over: protocol 'NECext' is no Sony code (SIRC, SIRC15, SIRC20)"}},
        {"flipper",
         flipper + signal("Power", "SIRC", "01 00 00 00"),
         {"--bits", "20"},
         1,
         {": no key is a Sony code of 20 bits (the file holds 1 key of 12 bits)"}},
        {"flipper",
         flipper + signal("On", "SIRC15", "FA 19 00 00"),
         {},
         1,
         {":3: key 'On': address 0x19FA or command 0x15 holds more bits than SIRC15 carries"}},
        {"keymap",
         "[[protocols]]\nprotocol = \"sony\"\n[protocols.scancodes]\n0x10015 = \"KEY_POWER\"\n",
         {},
         1,
         {":3: the protocol names no variant (sony-12, sony-15 or sony-20): its keys are of the "
          "one width all their scancodes fit",
          ":1: the Sony protocol names no variant, and its scancodes fit sony-12, sony-15, "
          "sony-20 alike: --bits 12, 15 or 20 chooses"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The file's name has no extension, so the format can come from --from alone.
        std::string path = dir.Write("remote", c.text);
        ProgramResult result = Import(c.format, c.options, path);
        EXPECT_EQ(result.status, c.status) << result.err;
        // A refusal must leave standard output empty, so that no half-made .sny file results when
        // it is redirected, while an import that only has notes must still write its keys.
        EXPECT_EQ(result.out.empty(), c.status != 0) << result.out;
        for (const std::string& message : c.messages) {
            // The newline at the end ties the message to the end of its line: text added after it
            // fails the check, which the looser search for notes in the lircd test would let pass.
            EXPECT_NE(result.err.find("sny: " + path + message + "\n"), std::string::npos)
                << message << "\n"
                << result.err;
        }
    }
}

TEST(SnyImport, ChoicesOnTheCommandLineAreChecked) {
    std::string conf = Fixture("lircd-remotes.conf");
    // In turn: a number that is no Sony length, a --bits whose number is absent so that the path
    // stands in its place, --remote for a format other than lircd, and --bits for an export.
    const std::vector<std::vector<std::string>> commands = {
        {"import", "--from", "lircd", "--bits", "13", conf},
        {"import", "--from", "lircd", "--bits", conf},
        {"import", "--from", "flipper", "--remote", "tv", Fixture("flipper-sirc.ir")},
        {"export", "--to", "lircd", "--bits", "12", conf},
    };
    for (const auto& arguments : commands) {
        ProgramResult result = Sny(arguments);
        // Status 2 marks a command line that is wrong, apart from the status 1 of a file that is
        // refused. The fourth word, the option in question for each of these commands, names the
        // case when it fails.
        EXPECT_EQ(result.status, 2) << arguments[3];
        EXPECT_NE(result.err.find("usage: sny"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace

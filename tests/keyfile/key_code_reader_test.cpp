// The reading of a key-code file's bytes that the program and sny share: every line end, the DOS
// Ctrl-Z end, long lines cut, the width from the first key line, and the same result however the
// bytes come in pieces.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keyfile/key_code_reader.h"

namespace {

using namespace std::string_literals;

// Twelve digits stand before the colon here and in Mute, so both lines can share one file:
// whichever comes first sets the width to 12 and the other one fits it.
const std::string Power = "101010010000:power";
const std::string Mute = "001010010000:mute";

// Holds copies of everything, because the reader is gone when Read returns and the next Read uses
// the same table again.
struct Reading {
    bool loaded;
    int16_t bitCount;
    std::string device;
    std::vector<std::string> names;
    int faultLine;  // when not loaded
    std::string reason;
    KeyCodeFault fault;
};

// The whole of contents through the reader, in pieces of pieceBytes.
Reading Read(const std::string& contents, size_t pieceBytes, int16_t bitCount = 0) {
    KeyCodeReader reader;
    // One table serves all calls and nothing here clears it, so the expected names come out right
    // only if a run leaves none of the previous run's keys in it.
    static KeyTable table;
    StartKeyCodeReader(reader, table, bitCount);
    size_t at = 0;
    bool more = true;
    // A false return ends the feeding, and the pieces after it are not handed over. Empty contents
    // skip the loop, so the reader then sees only its start and its end.
    while (more && at < contents.size()) {
        // The last piece is whatever remains: 10 bytes in pieces of 7 go in as 7 and then 3.
        size_t count = std::min(pieceBytes, contents.size() - at);
        more = TakeKeyCodeBytes(reader, table, contents.data() + at, static_cast<int>(count));
        at += count;
    }
    // Needed even when the loop stopped early or never ran. A last line without a line end is
    // known to be complete only here.
    EndKeyCodeBytes(reader, table);
    Reading result{reader.fault == KeyCodeFault::None,
                   reader.bitCount,
                   std::string(reader.device.text, static_cast<size_t>(reader.device.length)),
                   {},
                   reader.lineNumber,
                   reader.reason,
                   reader.fault};
    EXPECT_TRUE(reader.ended);
    // A loaded file must have its device line read, even an empty file whose device is "". A
    // refused file may have failed before or after that point.
    EXPECT_TRUE(reader.deviceRead || !result.loaded);
    // Entries are numbered from 1 up to and including count; entry 0 is not looked at.
    for (int index = 1; index <= table.count; ++index) {
        const KeyCodeEntry& entry = table.entry[index];
        // The name must end in a NUL after nameLength characters, yet it may also contain NULs, so
        // the copy below goes by the length.
        EXPECT_EQ(entry.name[entry.nameLength], '\0');
        result.names.emplace_back(entry.name, static_cast<size_t>(entry.nameLength));
    }
    return result;
}

struct LineCase {
    const char* what;
    std::string contents;
    std::string device;
    std::vector<std::string> names;
};

TEST(KeyCodeReader, EveryLineEndAndTheDosEndAreReadAlikeInAnyPieces) {
    // The s suffix keeps literals with an embedded NUL whole; a plain literal would end at the
    // first one. "\x1a" and "ful" are separate literals because the f would otherwise be read as a
    // further hex digit of the escape.
    const LineCase cases[] = {
        {"CR LF", "TV\r\n" + Power + "\r\n" + Mute + "\r\n", "TV", {"power", "mute"}},
        {"LF", "TV\n" + Power + "\n" + Mute + "\n", "TV", {"power", "mute"}},
        {"CR", "TV\r" + Power + "\r" + Mute + "\r", "TV", {"power", "mute"}},
        {"all three mixed", "TV\r" + Power + "\n" + Mute + "\r\n", "TV", {"power", "mute"}},
        {"last line without line end", "TV\r\n" + Power + "\r\n" + Mute, "TV", {"power", "mute"}},
        {"Ctrl-Z behind the last line", "TV\r\n" + Power + "\r\n\x1a", "TV", {"power"}},
        {"Ctrl-Z and more behind it",
         "TV\r\n" + Power + "\r\n\x1agarbage\r\n\r\n",
         "TV",
         {"power"}},
        {"Ctrl-Z inside a key line ends it",
         "TV\r\n" + Power + "\x1a" + "ful\r\n",
         "TV",
         {"power"}},
        {"Ctrl-Z between CR and LF", "TV\r\n" + Power + "\r\x1a\n", "TV", {"power"}},
        {"Ctrl-Z inside the device line", "T\x1aV\r\n" + Power, "T", {}},
        {"Ctrl-Z first", "\x1aTV\r\n", "", {}},
        {"empty file", "", "", {}},
        {"only a line end", "\r\n", "", {}},
        {"device without line end", "TV", "TV", {}},
        {"a device line of 400 characters keeps 255",
         std::string(400, 'd') + "\r\n" + Power + "\r\n",
         std::string(255, 'd'),
         {"power"}},
        {"a key line of 300 characters keeps a name of 20",
         "TV\r\n101010010000:" + std::string(288, 'n') + "\r\n" + Mute,
         "TV",
         {std::string(20, 'n'), "mute"}},
        {"NUL, Escape and bytes above 127 stay as they are",
         "T\0V\x1b\xe9\r\n101010010000:p\0w\x9b\r\n"s,
         "T\0V\x1b\xe9"s,
         {"p\0w\x9b"s}},
    };
    for (const LineCase& test : cases) {
        // Pieces of 1 put CR and LF into separate calls, so the reader has to remember the CR
        // between them. 4096 is longer than any contents here and hands each over in one call.
        for (size_t pieceBytes : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(std::string(test.what) + ", pieces of " + std::to_string(pieceBytes));
            Reading result = Read(test.contents, pieceBytes);
            EXPECT_TRUE(result.loaded) << result.faultLine << ": " << result.reason;
            EXPECT_EQ(result.device, test.device);
            EXPECT_EQ(result.names, test.names);
        }
    }
}

struct FaultCase {
    const char* what;
    std::string contents;
    int16_t bitCount;  // 0: from the first key line
    KeyCodeFault fault;
    int line;
    const char* reason;
};

TEST(KeyCodeReader, RefusesAFileNamingTheLineAndWhy) {
    std::string hundred;
    for (int key = 0; key < KeyTableCapacity; ++key) {
        hundred += Power + "\r\n";
    }
    // Where two faults could apply, the expected one shows which wins: an empty line after 100
    // keys is reported as too many keys, not as an empty line. A width of 15 is valid by itself
    // but refused once the first key has set 12.
    const FaultCase cases[] = {
        {"LF then CR is two line ends", "TV\n\r" + Power, 0, KeyCodeFault::Format, 2,
         "an empty line, not a key"},
        {"CR CR LF is two line ends", "TV\r\r\n" + Power, 0, KeyCodeFault::Format, 2,
         "an empty line, not a key"},
        {"an empty line at the end", "TV\r\n" + Power + "\r\n\r\n", 0, KeyCodeFault::Format, 3,
         "an empty line, not a key"},
        {"a width no key has", "TV\r\n0000000000000:x\r\n", 0, KeyCodeFault::Format, 2,
         "13 bits before the colon, not 12, 15 or 20"},
        {"a width the first key did not set", "TV\r\n" + Power + "\r\n101010010000000:x\r\n", 0,
         KeyCodeFault::Format, 3, "15 bits before the colon, not 12"},
        {"a width given", "TV\r\n" + Power + "\r\n", 15, KeyCodeFault::Format, 2,
         "12 bits before the colon, not 15"},
        {"a Ctrl-Z cutting a name to nothing", "TV\r\n101010010000:\x1apower\r\n", 0,
         KeyCodeFault::Format, 2, "no name after the colon"},
        {"101 keys", "TV\r\n" + hundred + Power, 0, KeyCodeFault::TooManyKeys, 102,
         "more than 100 keys"},
        {"100 keys and an empty line", "TV\r\n" + hundred + "\r\n", 0, KeyCodeFault::TooManyKeys,
         102, "more than 100 keys"},
    };
    for (const FaultCase& test : cases) {
        for (size_t pieceBytes : {size_t{1}, size_t{5}, size_t{4096}}) {
            SCOPED_TRACE(std::string(test.what) + ", pieces of " + std::to_string(pieceBytes));
            Reading result = Read(test.contents, pieceBytes, test.bitCount);
            EXPECT_FALSE(result.loaded);
            EXPECT_EQ(result.fault, test.fault);
            EXPECT_EQ(result.faultLine, test.line);
            // The expected text is a char pointer, but result.reason is a std::string, so the
            // characters are compared and not the addresses.
            EXPECT_EQ(result.reason, test.reason);
            EXPECT_TRUE(result.names.empty()) << "nothing of a refused file is kept";
        }
    }
    EXPECT_EQ(Read("TV\r\n" + hundred, 4096).names.size(), 100u);
}

TEST(KeyCodeReader, TheFirstKeyLineSetsTheWidth) {
    // The width is the number of digits before the first key's colon. Without any key line it
    // comes out as 12, although Read passes 0.
    const struct {
        std::string contents;
        int16_t bitCount;
    } cases[] = {
        {"TV\r\n" + Power, 12},
        {"TV\r\n101010010000000:a", 15},
        {"TV\r\n10101001000000000000:a\r\n10101001000000000000:b", 20},
        {"TV\r\n", 12},
        {"", 12},
    };
    for (const auto& test : cases) {
        Reading result = Read(test.contents, 4096);
        EXPECT_TRUE(result.loaded) << test.contents << ": " << result.reason;
        EXPECT_EQ(result.bitCount, test.bitCount) << test.contents;
    }
    // A width that was given stays, whatever the file holds.
    EXPECT_EQ(Read("TV\r\n" + Power, 4096, 20).bitCount, 20);
}

}  // namespace

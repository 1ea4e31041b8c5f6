/*
 * Reads and writes key-code files, with the program's own KeyCodeReader as the authority on the
 * format. Bytes go from StartReading through TakeKeyCodeBytes to FinishReading, which turns the
 * reader's table into a SnyFile or gives the line and reason of a fault. ReadSnyFile feeds it from
 * disk; FormatSnyFile feeds it the text just built and refuses whatever would not come back the
 * same. The remaining functions split text into lines and write to the standard streams.
 */
#include "sny/sny_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ground/visible_text.h"

namespace {

// Both reading loops hand over at most this much at a time, so a piece's size fits the int that
// TakeKeyCodeBytes takes.
constexpr size_t ReadPieceBytes = 4096;

// The program's reader over bytes that come in pieces, then its result as a SnyFile.
struct SnyFileReading {
    // The reader and the table it fills belong together: each call of one reading has to get the
    // same pair.
    KeyCodeReader reader;
    KeyTable table;
};

void StartReading(SnyFileReading& reading) {
    StartKeyCodeReader(reading.reader, reading.table, 0);
}

// where: what names the file in a refusal, "path:" for "path:3: why".
bool FinishReading(SnyFileReading& reading, const std::string& where, SnyFile& file,
                   std::string& error) {
    // The reader is told of the end before its fault is looked at, so that a fault found there
    // counts as well.
    EndKeyCodeBytes(reading.reader, reading.table);
    if (reading.reader.fault != KeyCodeFault::None) {
        error = where + std::to_string(reading.reader.lineNumber) + ": " + reading.reader.reason;
        return false;
    }
    // Reset after the fault check, so a refused file leaves the caller's SnyFile as it was, and a
    // good one replaces its old keys instead of adding to them.
    file = SnyFile();
    file.device.assign(reading.reader.device.text,
                       static_cast<size_t>(reading.reader.device.length));
    file.bitCount = reading.reader.bitCount;
    // The table's entries count from 1, so the last is entry[count]. Names are taken by their
    // length, not up to a null character.
    for (int index = 1; index <= reading.table.count; ++index) {
        const KeyCodeEntry& entry = reading.table.entry[index];
        file.keys.push_back(
            {std::string(entry.name, static_cast<size_t>(entry.nameLength)), entry.bits});
    }
    return true;
}

// Which character of the text would end a line of a key-code file, or nullptr.
const char* LineEnder(const std::string& text) {
    // The result is worded to follow "holds " in the reasons of FormatSnyFile.
    for (char character : text) {
        if (character == '\r' || character == '\n') {
            return "a line end";
        }
        if (character == 0x1A) {
            return "a Ctrl-Z, which ends a key-code file";
        }
    }
    return nullptr;
}

// Why what the program reads back differs from what was to be written, or "".
std::string ReadBackDifference(const SnyFile& meant, const SnyFile& read) {
    // Tells a name that was cut short from one that changed. If "Volume" comes back as "Vol", the
    // message gives its 6 characters and the capacity; if it comes back as "Volime", both
    // spellings are shown.
    auto cut = [](const std::string& whole, const std::string& kept, const char* what,
                  size_t capacity) -> std::string {
        if (kept.size() < whole.size() && whole.compare(0, kept.size(), kept) == 0) {
            return std::string(what) + " '" + whole + "' has " + std::to_string(whole.size()) +
                   " characters; the program reads " + std::to_string(capacity);
        }
        return std::string(what) + " '" + whole + "' would read back as '" + kept + "'";
    };
    if (read.device != meant.device) {
        return cut(meant.device, read.device, "the device name", TextLineCapacity);
    }
    // Has to come before the loop, which indexes both key lists alike and would run past the
    // shorter one.
    if (read.keys.size() != meant.keys.size()) {
        return "it would read back with " + std::to_string(read.keys.size()) + " keys, not " +
               std::to_string(meant.keys.size());
    }
    for (size_t index = 0; index < meant.keys.size(); ++index) {
        const SnyKey& key = meant.keys[index];
        if (read.keys[index].name != key.name) {
            return cut(key.name, read.keys[index].name, "the key name", SnyKeyNameCapacity);
        }
        // Patterns are compared as digits, so just the positions within the bit count matter. The
        // width is checked per key, so a file without keys is not refused for its bit count.
        if (read.bitCount != meant.bitCount || BitDigits(read.keys[index].bits, read.bitCount) !=
                                                   BitDigits(key.bits, meant.bitCount)) {
            return "the key '" + key.name + "' would read back as " +
                   BitDigits(read.keys[index].bits, read.bitCount);
        }
    }
    return "";
}

}  // namespace

// CR, LF and CR LF each end one line: "a\r\nb\n\nc" gives "a", "b", "" and "c". A line end at the
// close of the text adds no empty line, and an empty text gives none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && index + 1 < text.size() && text[index + 1] == '\n') {
                ++index;
            }
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

bool ReadSnyFile(const std::string& path, SnyFile& file, std::string& error) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    SnyFileReading reading;
    StartReading(reading);
    bool more = true;
    while (more) {
        char piece[ReadPieceBytes];
        ssize_t count = read(descriptor, piece, sizeof piece);
        // A signal interrupted the read before any byte came, so it is tried again; `more` is
        // still true.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // The message is made before close, which may change errno.
            error = "cannot read '" + path + "': " + std::strerror(errno);
            close(descriptor);
            return false;
        }
        // Stops at the end of the file or as soon as the reader wants no more bytes. Either way
        // FinishReading decides whether the result is good.
        more = count > 0 &&
               TakeKeyCodeBytes(reading.reader, reading.table, piece, static_cast<int>(count));
    }
    close(descriptor);
    return FinishReading(reading, path + ":", file, error);
}

// Positions count from 1: with 12 bits the digits are bit[1] to bit[12], and bit[0] is not looked
// at.
std::string BitDigits(const BitPattern& bits, int bitCount) {
    std::string digits;
    for (int position = 1; position <= bitCount; ++position) {
        digits += bits.bit[position] != 0 ? '1' : '0';
    }
    return digits;
}

// `text` is filled even when the result is false, so the caller must go by the return value before
// using it.
bool FormatSnyFile(const SnyFile& file, std::string& text, std::string& reason) {
    text = file.device + "\r\n";
    for (const SnyKey& key : file.keys) {
        text += BitDigits(key.bits, file.bitCount) + ":" + key.name + "\r\n";
    }
    // Line ends are looked for ahead of the reading back, because a name split over two lines
    // would otherwise be reported as some fault of the second line, far from the cause.
    if (const char* ender = LineEnder(file.device)) {
        reason = "the device name '" + file.device + "' holds " + ender;
        return false;
    }
    for (const SnyKey& key : file.keys) {
        if (const char* ender = LineEnder(key.name)) {
            reason = "the key name '" + key.name + "' holds " + ender;
            return false;
        }
    }
    // Whatever else may differ, the program's own reading of the text is the judge.
    SnyFileReading reading;
    StartReading(reading);
    // The last piece is what remains: a text of 10000 bytes goes in as 4096, 4096 and 1808.
    for (size_t at = 0; at < text.size(); at += ReadPieceBytes) {
        TakeKeyCodeBytes(reading.reader, reading.table, text.data() + at,
                         static_cast<int>(std::min(ReadPieceBytes, text.size() - at)));
    }
    SnyFile read;
    std::string error;
    if (!FinishReading(reading, "line ", read, error)) {
        reason = "the program would refuse it (" + error + ")";
        return false;
    }
    // An empty reason means that device, keys and bits all came back as meant.
    reason = ReadBackDifference(file, read);
    return reason.empty();
}

// Returns 0 or an errno value. One write may take just a part: if 6000 of 10000 bytes go out, the
// next call starts at byte 6000 with 4000 left.
int WriteWhole(int descriptor, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        ssize_t count = write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A count of 0 sets no errno, so EIO stands in; going on instead could loop for ever.
            return count < 0 ? errno : EIO;
        }
        written += static_cast<size_t>(count);
    }
    return 0;
}

// Returns 0 or an errno value, as WriteWhole does. It writes to the descriptor directly, so text
// still in stdio's buffer for stdout would come out later.
int WriteStandardOutput(const std::string& text) {
    return WriteWhole(STDOUT_FILENO, text);
}

void WriteMessage(const std::string& text) {
    // The line end is added after VisibleText has run, so it reaches the terminal as a real one,
    // whatever the message holds.
    std::string line = "sny: " + VisibleText(text.data(), text.size()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

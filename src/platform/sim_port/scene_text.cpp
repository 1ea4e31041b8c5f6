/*
 * Turns scene text into a stream of pulse, space and key items handed to a callback. Bytes are
 * read in fixed pieces and gathered into a line buffer, and each completed line is parsed into
 * items at once, so items reach the caller before later lines are checked. The line number, the
 * unfinished line and whether the last light item was a pulse live in the stream and carry over
 * from piece to piece. A stream must be opened successfully before it is read, and reading stops
 * at the first error.
 */
#include "platform/sim_port/scene_text.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr size_t ReadChunkBytes = 65536;

// The limit of nine digits admits 100000000, the largest accepted value, and keeps std::stoll from
// throwing on overflow. Signs, blanks and units are refused; leading zeros count towards the nine.
// A value out of range is still stored, so the output is meaningful only after true.
bool ParseMicroseconds(const std::string& text, int64_t& microseconds) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    microseconds = std::stoll(text);
    return microseconds >= 1 && microseconds <= MaxSceneMicroseconds;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// On false, keys holds what was decoded before the bad escape, so the caller must not use it.
bool UnescapeKeys(const std::string& text, std::string& keys) {
    keys.clear();
    for (size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c != '\\') {
            keys += c;
            continue;
        }
        if (++index >= text.size()) {
            return false;
        }
        switch (text[index]) {
            case 'r':
                keys += '\r';
                break;
            case 'n':
                keys += '\n';
                break;
            case 't':
                keys += '\t';
                break;
            case 's':
                keys += ' ';
                break;
            case '\\':
                keys += '\\';
                break;
            case 'x': {
                // The bounds are checked before each digit, so a text ending in \x or \x4 is
                // refused rather than read past its end.
                int high = index + 1 < text.size() ? HexDigit(text[index + 1]) : -1;
                int low = index + 2 < text.size() ? HexDigit(text[index + 2]) : -1;
                if (high < 0 || low < 0) {
                    return false;
                }
                // \x1B gives 1 * 16 + 11 = 27. Exactly two digits are taken, so \x1B5 is that
                // character followed by a 5.
                keys += static_cast<char>(high * 16 + low);
                index += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsSigned(const std::string& word) {
    return word[0] == '+' || word[0] == '-';
}

bool IsKeyword(const std::string& word) {
    return word == "pulse" || word == "space" || word == "timeout" || word == "carrier";
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // After the last word this is npos, from which the next search finds nothing, and the loop
        // ends.
        at = end;
    }
    return words;
}

// One line's worth of reading, with what the lines before it left.
struct LineReader {
    const std::function<void(const SceneItem&)>& take;
    std::string& error;
    int& lineNumber;
    bool& lastWasPulse;  // of the light items so far

    // Light items pass through here so that lastWasPulse stays right; key and carrier lines leave
    // it as it was.
    void Light(SceneItemKind kind, int64_t microseconds) {
        take({kind, microseconds, "", lineNumber});
        lastWasPulse = kind == SceneItemKind::Pulse;
    }

    // On a bad item this returns false, but the items before it on the same line have already been
    // handed over.
    bool Line(const std::string& where, std::string line) {
        // Files with CR LF line ends would otherwise type the CR as part of a key text.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string trimmed = Trim(line);
        if (trimmed.compare(0, 4, "key ") == 0 || trimmed == "key") {
            // The text runs to the end of the line, so a # in it is typed too.
            size_t start = line.find("key") + 3;
            // Taken from the untrimmed line, less the one separator after the word: "key  a "
            // types a space, an a and a space.
            std::string text = start < line.size() ? line.substr(start + 1) : "";
            std::string keys;
            if (text.empty()) {
                error = where + "key without text";
                return false;
            }
            if (!UnescapeKeys(text, keys)) {
                error = where + "bad escape in key text (\\r \\n \\t \\s \\\\ \\xHH)";
                return false;
            }
            take({SceneItemKind::Keys, 0, keys, lineNumber});
            return true;
        }
        std::string comment;
        size_t hash = trimmed.find('#');
        if (hash != std::string::npos) {
            comment = Trim(trimmed.substr(hash + 1));
            trimmed = trimmed.substr(0, hash);
        }
        std::vector<std::string> words = Words(trimmed);
        // Count the items first, so that a message names the item only where a line has several.
        size_t itemCount = 0;
        // A detached sign such as "+ 100" counts once, since its number is neither signed nor a
        // keyword.
        for (const std::string& word : words) {
            itemCount += IsSigned(word) || IsKeyword(word) ? 1 : 0;
        }
        size_t itemNumber = 0;
        for (size_t index = 0; index < words.size(); ++index) {
            ++itemNumber;
            std::string itemWhere =
                itemCount > 1 ? where + "item " + std::to_string(itemNumber) + ": " : where;
            std::string word = words[index];
            std::string value;
            if (IsSigned(word)) {
                value = word.substr(1);
                word = word[0] == '+' ? "pulse" : "space";
                // The next word is taken whatever it is, so "+ pulse" fails on the value 'pulse'.
                if (value.empty() && index + 1 < words.size()) {
                    value = words[++index];  // "+ 100"
                }
            } else if (IsKeyword(word) && index + 1 < words.size() &&
                       !IsKeyword(words[index + 1]) && !IsSigned(words[index + 1])) {
                // A following item is not swallowed as the value: "pulse space 50" reports pulse
                // with an empty value.
                value = words[++index];
            }
            int64_t microseconds = 0;
            if (word == "pulse" || word == "space" || word == "timeout") {
                if (!ParseMicroseconds(value, microseconds)) {
                    error = itemWhere + word + " needs a whole number of microseconds from 1 to " +
                            std::to_string(MaxSceneMicroseconds) + ", not " +
                            QuoteSceneValue(value);
                    return false;
                }
                // mode2 and ir-ctl --mode2 write a receiver's timeout as a line of its own: the
                // silence it measured.
                Light(word == "pulse" ? SceneItemKind::Pulse : SceneItemKind::Space, microseconds);
            } else if (word == "carrier") {
                // The frequency is checked by the same digit and range rules, then dropped: a
                // carrier yields no item.
                if (!ParseMicroseconds(value, microseconds)) {
                    error = itemWhere + "carrier needs a frequency in Hz, not " +
                            QuoteSceneValue(value);
                    return false;
                }
            } else {
                error = itemWhere +
                        "expected pulse N, space N, +N, -N, timeout N, carrier N or key TEXT, "
                        "not " +
                        QuoteSceneValue(words[index]);
                return false;
            }
        }
        // Older ir-ctl ended a one-line message with its last pulse and "# timeout N" (with a
        // carrier report "# carrier NHz, timeout N"): the silence after it. Today's writes that
        // silence as -N, and the comment adds nothing then.
        std::vector<std::string> remark = Words(comment);
        int64_t timeout = 0;
        // Only the last two words of the comment count. "+100 # timeout 5000" gives a pulse of 100
        // and a space of 5000; "+100 -5000 # timeout 5000" adds nothing. The comment may also
        // stand on a line after the pulse. An unreadable number here is ignored, not an error.
        if (lastWasPulse && remark.size() >= 2 && remark[remark.size() - 2] == "timeout" &&
            ParseMicroseconds(remark.back(), timeout)) {
            Light(SceneItemKind::Space, timeout);
        }
        return true;
    }
};

}  // namespace

std::string QuoteSceneValue(const std::string& text) {
    // A text of exactly 40 characters is shown whole; one of 41 is cut and its full length added.
    if (text.size() <= MaxQuotedCharacters) {
        return "'" + text + "'";
    }
    return "'" + text.substr(0, MaxQuotedCharacters) + "...' (" + std::to_string(text.size()) +
           " characters)";
}

SceneTextStream::~SceneTextStream() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

bool SceneTextStream::Open(const std::string& filePath, std::string& error,
                           const std::function<bool()>& interrupted) {
    path = filePath;
    const std::string interruptedError = "reading the scene '" + path + "' was interrupted";
    do {
        // Opening a FIFO waits for its writer; a signal meanwhile interrupts the open.
        if (interrupted()) {
            error = interruptedError;
            return false;
        }
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        error = "cannot read the scene '" + path + "': " + std::strerror(errno);
        return false;
    }
    // ReadMore reads as many bytes as this buffer holds; with an empty one, read would return 0
    // and look like the end of the file.
    chunk.resize(ReadChunkBytes);
    return true;
}

bool SceneTextStream::ReadMore(const std::function<void(const SceneItem&)>& take,
                               std::string& error, const std::function<bool()>& interrupted,
                               bool& ended) {
    ended = false;
    // The reader is new for each piece but refers to the stream's own members, so its changes to
    // them last.
    LineReader reader{take, error, lineNumber, lastWasPulse};
    ssize_t count = 0;
    do {
        if (interrupted()) {
            error = "reading the scene '" + path + "' was interrupted";
            return false;
        }
        count = read(descriptor, chunk.data(), chunk.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        error = "cannot read the scene '" + path + "'" +
                (lineNumber > 0 ? " after line " + std::to_string(lineNumber) : std::string()) +
                ": " + std::strerror(errno);
        return false;
    }
    // Set before the last line is parsed, so ended can be true although that line then fails.
    ended = count == 0;
    const char* at = chunk.data();
    const char* end = at + count;
    while (at < end) {
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', end - at));
        const char* stop = newline != nullptr ? newline : end;
        line.append(at, stop);
        // Checked after each append, so an endless line is stopped within one piece of the limit.
        // The line is not yet counted, hence the + 1 in the message.
        if (line.size() > MaxSceneLineCharacters) {
            error = path + ":" + std::to_string(lineNumber + 1) + ": line longer than " +
                    std::to_string(MaxSceneLineCharacters) + " characters";
            return false;
        }
        at = stop;
        if (newline != nullptr) {
            ++at;
            // Counted before parsing, so that items and messages carry numbers starting at 1.
            ++lineNumber;
            if (!reader.Line(path + ":" + std::to_string(lineNumber) + ": ", line)) {
                return false;
            }
            line.clear();
        }
    }
    if (ended && !line.empty()) {
        ++lineNumber;  // a last line without its line end
        std::string last;
        // The swap empties the member, so another call at the end of the file would not deliver
        // this line twice.
        last.swap(line);
        return reader.Line(path + ":" + std::to_string(lineNumber) + ": ", last);
    }
    return true;
}

bool ReadSceneText(const std::string& path, const std::function<void(const SceneItem&)>& take,
                   std::string& error, const std::function<bool()>& interrupted) {
    SceneTextStream stream;
    if (!stream.Open(path, error, interrupted)) {
        return false;
    }
    bool ended = false;
    // An empty file ends after one read with no items and counts as success.
    while (!ended) {
        if (!stream.ReadMore(take, error, interrupted, ended)) {
            return false;
        }
    }
    return true;
}

#include "sny/sny_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// A key-code file of 100 keys is a few kilobytes; more is no key-code file.
constexpr size_t MaxSnyFileBytes = 1048576;

}  // namespace

bool ReadWholeTextFile(const std::string& path, size_t maxBytes, std::string& text,
                       std::string& error) {
    text.clear();
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    for (;;) {
        ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            close(descriptor);
            return false;
        }
        if (count == 0) {
            break;
        }
        if (text.size() + static_cast<size_t>(count) > maxBytes) {
            error = "'" + path + "' is longer than " + std::to_string(maxBytes) + " bytes";
            close(descriptor);
            return false;
        }
        text.append(chunk, static_cast<size_t>(count));
    }
    close(descriptor);
    return true;
}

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
    std::string text;
    if (!ReadWholeTextFile(path, MaxSnyFileBytes, text, error)) {
        return false;
    }
    std::vector<std::string> lines = SplitLines(text);
    if (lines.empty()) {
        error = path + ":1: no device line: the file is empty";
        return false;
    }
    file = SnyFile();
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        std::string where = path + ":" + std::to_string(index + 1) + ": ";
        if (line.size() > SnyLineCapacity) {
            error = where + "longer than " + std::to_string(SnyLineCapacity) + " characters";
            return false;
        }
        if (index == 0) {
            file.device = line;
            continue;
        }
        size_t digits = line.find_first_not_of("01");
        if (digits == std::string::npos || line[digits] != ':' || digits + 1 == line.size()) {
            error = where + "expected the bits (digits 0 and 1), a colon and a name";
            return false;
        }
        int bitCount = static_cast<int>(digits);
        if (bitCount != 12 && bitCount != 15 && bitCount != 20) {
            error = where + std::to_string(bitCount) + " bits; a Sony code has 12, 15 or 20";
            return false;
        }
        if (!file.keys.empty() && bitCount != file.bitCount) {
            error = where + std::to_string(bitCount) + " bits after keys of " +
                    std::to_string(file.bitCount);
            return false;
        }
        if (file.keys.size() == SnyKeyCapacity) {
            error = where + "more than " + std::to_string(SnyKeyCapacity) + " keys";
            return false;
        }
        file.bitCount = bitCount;
        SnyKey key{};
        for (int position = 1; position <= bitCount; ++position) {
            key.bits.bit[position] = line[position - 1] == '1' ? 1 : 0;
        }
        key.name = line.substr(digits + 1, SnyKeyNameCapacity);  // the program reads no more
        file.keys.push_back(key);
    }
    return true;
}

std::string BitDigits(const BitPattern& bits, int bitCount) {
    std::string digits;
    for (int position = 1; position <= bitCount; ++position) {
        digits += bits.bit[position] != 0 ? '1' : '0';
    }
    return digits;
}

std::string FormatSnyFile(const SnyFile& file) {
    std::string text = file.device + "\r\n";
    for (const SnyKey& key : file.keys) {
        text += BitDigits(key.bits, file.bitCount) + ":" + key.name + "\r\n";
    }
    return text;
}

bool WriteStandardOutput(const std::string& text, std::string& error) {
    size_t written = 0;
    while (written < text.size()) {
        ssize_t count = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            error = std::string("cannot write the standard output: ") + std::strerror(errno);
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

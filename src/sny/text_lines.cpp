/*
 * Hands out lines from a file or from text already in memory. Next takes characters from a chunk
 * that Fill renews from whichever source was opened, and the position is kept between calls. Once
 * the input has ended or an error is recorded, further calls give false.
 */
#include "sny/text_lines.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char EndOfFileMark = 0x1A;  // Ctrl-Z

}  // namespace

TextLines::~TextLines() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

bool TextLines::OpenFile(const std::string& filePath, std::string& openError) {
    path = filePath;
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        openError = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// The content is viewed, not copied, so it must outlive the reading. The descriptor stays -1, by
// which Fill knows to take the text.
void TextLines::OpenText(const std::string& name, std::string_view content) {
    path = name;
    text = content;
}

std::string TextLines::Where() const {
    return path + ":" + std::to_string(lineNumber) + ": ";
}

// More of the file into the chunk; false at its physical end or after a failure.
bool TextLines::Fill() {
    chunkPosition = 0;
    chunkLength = 0;
    if (descriptor < 0) {
        size_t count = std::min(sizeof chunk, text.size() - textPosition);
        std::memcpy(chunk, text.data() + textPosition, count);
        textPosition += count;
        chunkLength = count;
        return count > 0;
    }
    for (;;) {
        ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            return false;
        }
        bytesRead += static_cast<size_t>(count);
        // The limit counts across chunks; the chunk that crosses it is dropped whole, as
        // chunkLength is still 0.
        if (bytesRead > MaxImportBytes) {
            error = "'" + path + "' is longer than " + std::to_string(MaxImportBytes) + " bytes";
            return false;
        }
        chunkLength = static_cast<size_t>(count);
        return count > 0;
    }
}

bool TextLines::Next(std::string& line) {
    line.clear();
    if (ended || Failed()) {
        return false;
    }
    for (;;) {
        if (chunkPosition == chunkLength && !Fill()) {
            ended = true;
            // Characters left without a line end still make a last line, unless reading failed.
            if (Failed() || line.empty()) {
                return false;
            }
            ++lineNumber;
            return true;
        }
        char c = chunk[chunkPosition++];
        // In a CR LF pair the CR ends the line at once and the LF is dropped on the following
        // call, so the flag has to outlast both the call and the chunk.
        bool skipped = c == '\n' && afterCarriageReturn;
        afterCarriageReturn = c == '\r';
        if (skipped) {
            continue;
        }
        if (c == EndOfFileMark) {
            ended = true;
            if (line.empty()) {
                return false;
            }
            ++lineNumber;
            return true;
        }
        if (c == '\r' || c == '\n') {
            ++lineNumber;
            return true;
        }
        if (line.size() == MaxImportLineCharacters) {
            // Counted before the message is built, so that Where names this line and not the one
            // before.
            ++lineNumber;
            error =
                Where() + "longer than " + std::to_string(MaxImportLineCharacters) + " characters";
            return false;
        }
        line += c;
    }
}

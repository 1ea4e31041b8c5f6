#pragma once

// A text file read one line at a time, by the program's own rule for its text files: CR, LF or
// CR LF ends a line, and a Ctrl-Z (as DOS wrote it) ends the file. Only the line being read is
// held, so a long file takes no more memory than a short one.

#include <cstddef>
#include <string>
#include <string_view>

// A file to import is a few hundred kilobytes; past these it is no such file (and a pipe that
// never ends is stopped).
inline constexpr size_t MaxImportBytes = 16 * 1048576;
inline constexpr size_t MaxImportLineCharacters = 1048576;

class TextLines {
  public:
    TextLines() = default;
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;
    ~TextLines();

    // False, with the reason in `error`, when the file cannot be opened.
    bool OpenFile(const std::string& filePath, std::string& error);
    // The text as the file's content, for a caller that holds it already; `name` names it in
    // messages.
    void OpenText(const std::string& name, std::string_view text);

    // The next line, without its line end. False at the end of the file, and after a failure
    // (a read error, a line or a file too long), when Failed() is true and Error() says why.
    bool Next(std::string& line);

    const std::string& Path() const { return path; }
    // The number of the line Next() gave last (0 before the first).
    int LineNumber() const { return lineNumber; }
    // "path:line: ", where the last line read is named.
    std::string Where() const;
    bool Failed() const { return !error.empty(); }
    const std::string& Error() const { return error; }

  private:
    bool Fill();

    std::string path;
    int descriptor = -1;
    std::string_view text;  // the content when it came whole
    size_t textPosition = 0;
    char chunk[65536];
    size_t chunkLength = 0;
    size_t chunkPosition = 0;
    size_t bytesRead = 0;
    bool ended = false;
    bool afterCarriageReturn = false;  // an LF right behind it ends no line
    int lineNumber = 0;
    std::string error;
};

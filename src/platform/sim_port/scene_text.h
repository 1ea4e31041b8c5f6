#pragma once

// The pulse/space text of the Linux IR tools, as ir-ctl and mode2 write it and as scenes and
// recordings hold it, read item by item. Used by the simulated receiver and by the sny tool.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class SceneItemKind { Pulse, Space, Keys };

struct SceneItem {
    SceneItemKind kind;
    int64_t microseconds;  // pulse and space
    std::string keys;      // the characters a key item types
    int line;
};

inline constexpr int64_t MaxSceneMicroseconds = 100000000;

// A line longer than this is refused, so that an endless line cannot take all memory. An ir-ctl
// capture of a key held for half a minute is well below it.
inline constexpr size_t MaxSceneLineCharacters = 1048576;

// A value quoted in a message is cut to this, so that a huge bad item gives a readable message.
inline constexpr size_t MaxQuotedCharacters = 40;

// Reads the file and hands each item to `take` in file order. `interrupted` is asked before the
// open and every read, so that a FIFO without a writer or a file that never ends still gives way
// to a signal. A line that is none of the accepted forms, a read error or `interrupted` true ends
// the reading: false, with the file, the line and the reason in `error`.
bool ReadSceneText(const std::string& path, const std::function<void(const SceneItem&)>& take,
                   std::string& error, const std::function<bool()>& interrupted);

// The same reading a piece of the file at a time, so that a long file need not be held whole:
// the file stays open between pieces, with its line number and the line begun.
class SceneTextStream {
  public:
    SceneTextStream() = default;
    SceneTextStream(const SceneTextStream&) = delete;
    SceneTextStream& operator=(const SceneTextStream&) = delete;
    ~SceneTextStream();

    // False, with the reason in `error`, when the file cannot be opened.
    bool Open(const std::string& filePath, std::string& error,
              const std::function<bool()>& interrupted);
    // Reads the next piece and hands the items of its whole lines to `take`; `ended` once the
    // file is over. Errors as ReadSceneText's.
    bool ReadMore(const std::function<void(const SceneItem&)>& take, std::string& error,
                  const std::function<bool()>& interrupted, bool& ended);

  private:
    std::string path;
    int descriptor = -1;
    std::vector<char> chunk;
    std::string line;  // begun in the last piece, not yet ended
    int lineNumber = 0;
    bool lastWasPulse = false;
};

// The text in single quotes, cut to MaxQuotedCharacters.
std::string QuoteSceneValue(const std::string& text);

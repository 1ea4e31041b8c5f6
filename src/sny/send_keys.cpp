#include "sny/send_keys.h"

#include <cstring>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "platform/sim_port/scene_text.h"
#include "sny/format_text.h"
#include "sny/sny_files.h"
#include "sony/key_sending.h"

namespace {

constexpr int SentStatus = 0;
constexpr int FailedStatus = 1;
constexpr int RefusedStatus = 2;

std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

// The keys a name stands for: those that hold it as it is, else those whose name the lircd.conf
// export writes so.
std::vector<size_t> KeysNamed(const SnyFile& file, const std::string& name) {
    std::vector<size_t> exact;
    std::vector<size_t> plain;
    for (size_t index = 0; index < file.keys.size(); ++index) {
        if (file.keys[index].name == name) {
            exact.push_back(index);
        } else if (PlainName(file.keys[index].name) == name) {
            plain.push_back(index);
        }
    }
    return exact.empty() ? plain : exact;
}

// The line of the file that holds a key: the device's line comes first.
std::string LineOfKey(size_t index) {
    return std::to_string(index + 2);
}

KeyCodeEntry EntryOf(const SnyKey& key) {
    KeyCodeEntry entry{};
    entry.bits = key.bits;
    // The reader keeps no longer names than an entry holds.
    entry.nameLength = static_cast<int>(key.name.size());
    std::memcpy(entry.name, key.name.data(), key.name.size());
    return entry;
}

// Every name to its key, in the order given; false, with every unknown name said, when one is not
// in the file. Of several keys that a name stands for the first is sent, as the keypad sends the
// first of a hotkey's, and a warning says so.
bool FindKeys(const SnyFile& file, const std::string& path, const std::vector<std::string>& names,
              std::vector<KeyCodeEntry>& keys) {
    bool allFound = true;
    for (const std::string& name : names) {
        std::vector<size_t> found = KeysNamed(file, name);
        if (found.empty()) {
            WriteMessage("no key " + QuoteSceneValue(name) + " in " + path);
            allFound = false;
            continue;
        }
        if (found.size() > 1) {
            std::string lines;
            for (size_t index : found) {
                lines += (lines.empty() ? "" : ", ") + LineOfKey(index);
            }
            WriteMessage("warning: " + QuoteSceneValue(name) + " names the keys of lines " + lines +
                         " of " + path + "; the first is sent");
        }
        keys.push_back(EntryOf(file.keys[found.front()]));
    }
    if (!allFound) {
        std::string held;
        for (const SnyKey& key : file.keys) {
            held += (held.empty() ? "" : ", ") + Quoted(key.name);
        }
        WriteMessage(path + (file.keys.empty() ? " holds no keys" : " holds the keys " + held));
    }
    return allFound;
}

// The logic's part, as the program's command-line start does it, without the timing check: the
// settings, the clock, the port, then each key's frames. The command-line start takes the
// receiver as high.
int SendOnPort(const SendRequest& request, int bitCount, const std::vector<KeyCodeEntry>& keys) {
    if (!OpenPortForKeys(request.port, request.level, 1, bitCount)) {
        return FailedStatus;
    }
    for (const KeyCodeEntry& key : keys) {
        SendKeyPress(key, static_cast<int16_t>(request.count));
    }
    CloseIrPort();
    return SentStatus;
}

}  // namespace

int SendKeys(const SendRequest& request, const std::string& path,
             const std::vector<std::string>& keyNames, int argc, char** argv) {
    SnyFile file;
    std::string error;
    if (!ReadSnyFile(path, file, error)) {
        WriteMessage(error);
        return FailedStatus;
    }
    std::vector<KeyCodeEntry> keys;
    if (!FindKeys(file, path, keyNames, keys)) {
        return RefusedStatus;
    }
    PlatformOptions options;
    if (!ReadPlatformOptions(options, error) ||
        !StartToolPlatform(options, "sny", request.verbose, {path}, argc, argv, error)) {
        WriteMessage(error);
        return RefusedStatus;
    }
    EndProgram(SendOnPort(request, file.bitCount, keys));
}

bool StartToolPlatform(PlatformOptions options, const std::string& programName, bool verbose,
                       const std::vector<std::string>& inputFiles, int argc, char** argv,
                       std::string& error) {
    options.programName = programName;
    options.readsKeyboard = false;
    options.verbose = options.verbose || verbose;
    options.inputFiles = inputFiles;
    return StartPlatform(options, argc, argv, error);
}

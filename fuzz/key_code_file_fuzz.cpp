// Any bytes as a key-code file, read with each bit count: a result or a message, never a crash.
// Read with its width from the file, as the command-line start reads it, it gives the keys that
// sny reads from it, or both refuse it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/ir_settings.h"
#include "keyfile/key_code_file.h"
#include "memory_file.h"
#include "platform/platform.h"
#include "sny/sny_files.h"

namespace {

bool LoadedAsSnyReads(int count, const KeyTable& table, const std::string& path) {
    SnyFile file;
    std::string error;
    if (!ReadSnyFile(path, file, error)) {
        return count == -1;
    }
    if (count != static_cast<int>(file.keys.size()) || irSettings.bitCount != file.bitCount) {
        return false;
    }
    for (int index = 1; index <= count; ++index) {
        const KeyCodeEntry& entry = table.entry[index];
        const SnyKey& key = file.keys[static_cast<size_t>(index - 1)];
        if (key.name != std::string(entry.name, static_cast<size_t>(entry.nameLength)) ||
            BitDigits(key.bits, file.bitCount) != BitDigits(entry.bits, file.bitCount)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile keyFile(data, size);
    PlatformOptions options;
    options.clock = ClockKind::Fast;
    options.useInputText = true;
    options.captureConsole = true;
    std::string error;
    static char name[] = "rodaziro";
    static char* arguments[] = {name, nullptr};
    if (!StartPlatform(options, 1, arguments, error)) {
        __builtin_trap();
    }
    TextLine fileName{};
    fileName.length = static_cast<int>(keyFile.Path().size());
    std::memcpy(fileName.text, keyFile.Path().c_str(), keyFile.Path().size() + 1);

    static KeyTable table;
    for (int16_t bitCount : {12, 15, 20}) {
        irSettings.bitCount = bitCount;
        int count = LoadKeyCodeFile(fileName, table);
        if (count < -1 || count > KeyTableCapacity || (count >= 0 && count != table.count)) {
            __builtin_trap();
        }
    }
    int count = LoadKeyCodeFile(fileName, table, true);
    int16_t bitCount = irSettings.bitCount;
    if (bitCount != 12 && bitCount != 15 && bitCount != 20) {
        __builtin_trap();
    }
    if (count < -1 || count > KeyTableCapacity || (count >= 0 && count != table.count)) {
        __builtin_trap();
    }
    if (!LoadedAsSnyReads(count, table, keyFile.Path())) {
        __builtin_trap();
    }
    StopPlatform();
    return 0;
}

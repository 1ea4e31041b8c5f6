// Any bytes as a file for sny import, in each of its formats: read or refused with file:line,
// never a crash. What an import gives is written only when the program's own reader, the one sny
// shares with it, reads the written text back as the same device and keys, and always then.

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_file.h"
#include "sny/exchange_formats.h"
#include "sny/sny_files.h"

namespace {

bool SameKeys(const SnyFile& meant, const SnyFile& read) {
    if (read.device != meant.device || read.keys.size() != meant.keys.size()) {
        return false;
    }
    for (size_t index = 0; index < meant.keys.size(); ++index) {
        if (read.keys[index].name != meant.keys[index].name || read.bitCount != meant.bitCount ||
            BitDigits(read.keys[index].bits, read.bitCount) !=
                BitDigits(meant.keys[index].bits, meant.bitCount)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = "input";
    bool (*const importers[])(const std::string&, const std::string&, SnyFile&, std::string&) = {
        ImportLircd, ImportFlipper, ImportPronto, ImportKeymap};
    for (auto import : importers) {
        SnyFile file;
        std::string error;
        if (!import(path, text, file, error)) {
            if (error.rfind(path + ":", 0) != 0) {
                __builtin_trap();  // a refusal must name where
            }
            continue;
        }
        if (file.keys.size() > SnyKeyCapacity) {
            __builtin_trap();
        }
        for (const SnyKey& key : file.keys) {
            if (key.name.empty() || key.name.size() > SnyKeyNameCapacity) {
                __builtin_trap();
            }
        }
        std::string sny;
        std::string reason;
        bool written = FormatSnyFile(file, sny, reason);
        MemoryFile writtenFile(reinterpret_cast<const uint8_t*>(sny.data()), sny.size());
        SnyFile read;
        bool readBack = ReadSnyFile(writtenFile.Path(), read, error) && SameKeys(file, read);
        if (written != readBack || (!written && reason.empty())) {
            __builtin_trap();
        }
    }
    return 0;
}

// Any bytes as a file for sny import, in each of its formats: read or refused with file:line,
// never a crash; what is read is a key-code file the program can load again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "sny/exchange_formats.h"
#include "sny/sny_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = "input";
    bool (*const importers[])(const std::string&, const std::string&, SnyFile&, std::string&) = {
        ImportLircd, ImportFlipper, ImportPronto, ImportKeymap};
    for (auto import : importers) {
        SnyFile file;
        std::string error;
        if (import(path, text, file, error)) {
            if (file.keys.size() > SnyKeyCapacity) {
                __builtin_trap();
            }
            for (const SnyKey& key : file.keys) {
                if (key.name.empty() || key.name.size() > SnyKeyNameCapacity) {
                    __builtin_trap();
                }
            }
            FormatSnyFile(file);
        } else if (error.rfind(path + ":", 0) != 0) {
            __builtin_trap();  // a refusal must name where
        }
    }
    return 0;
}

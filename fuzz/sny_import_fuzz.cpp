// Any bytes as a file for sny import, in each of its formats and with each choice of length:
// read or refused with the file named, never a crash. What an import gives is written only when
// the program's own reader, the one sny shares with it, reads the written text back as the same
// device and keys, and always then.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "memory_file.h"
#include "sny/exchange_formats.h"
#include "sny/key_intake.h"
#include "sny/sny_files.h"
#include "sny/text_lines.h"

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
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = "input";
    for (size_t index = 0; index < ExchangeFormatCount; ++index) {
        const ExchangeFormat& format = ExchangeFormats[index];
        if (format.importFile == nullptr) {
            continue;
        }
        for (int bitCount : {0, 12, 20}) {
            TextLines lines;
            lines.OpenText(path, text);
            ImportChoice choice;
            choice.bitCount = bitCount;
            bool notesNameTheFile = true;
            KeyIntake intake(path, choice, [&](const std::string& note) {
                notesNameTheFile = notesNameTheFile && note.rfind(path, 0) == 0;
            });
            SnyFile file;
            std::string error;
            bool read = format.importFile(lines, intake, error) &&
                        intake.Finish(lines.LineNumber(), file, error);
            if (!notesNameTheFile) {
                __builtin_trap();  // every note names the file
            }
            if (!read) {
                if (error.rfind(path, 0) != 0) {
                    __builtin_trap();  // a refusal names the file
                }
                continue;
            }
            if (file.keys.empty() || file.keys.size() > SnyKeyCapacity ||
                (bitCount != 0 && file.bitCount != bitCount)) {
                __builtin_trap();
            }
            for (const SnyKey& key : file.keys) {
                if (key.name.empty() || key.name.size() > SnyKeyNameCapacity ||
                    key.name.find_first_of("\r\n\x1a") != std::string::npos) {
                    __builtin_trap();  // an import keeps no name the program cuts or splits
                }
            }
            std::string sny;
            std::string reason;
            bool written = FormatSnyFile(file, sny, reason);
            MemoryFile writtenFile(reinterpret_cast<const uint8_t*>(sny.data()), sny.size());
            SnyFile readBack;
            bool same = ReadSnyFile(writtenFile.Path(), readBack, error) && SameKeys(file, readBack);
            if (written != same || (!written && reason.empty())) {
                __builtin_trap();
            }
        }
    }
    return 0;
}

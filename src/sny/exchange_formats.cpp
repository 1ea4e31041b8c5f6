/*
 * Holds the table of exchange formats and the lookups over it. A lookup or a list of names passes
 * over each format whose function for the wanted direction is null, so a new format needs only its
 * row.
 */
#include "sny/exchange_formats.h"

#include "sny/flipper_ir.h"
#include "sny/ir_ctl_commands.h"
#include "sny/lircd_conf.h"
#include "sny/pronto_hex.h"
#include "sny/rc_keymap.h"

// The order of the rows is the order in which the names are listed.
const ExchangeFormat ExchangeFormats[] = {
    {"lircd", "a lircd.conf remote (LIRC's lircd, irsend, irw)", ExportLircdConf, ImportLircdConf,
     true},
    {"flipper", "a Flipper Zero .ir signals file", ExportFlipperIr, ImportFlipperIr, false},
    {"pronto", "Pronto hex, learned format, one code a line", ExportProntoHex, ImportProntoHex,
     false},
    {"irctl", "a shell script of ir-ctl commands, one a key", ExportIrCtlCommands, nullptr, false},
    {"keymap", "an ir-keytable keymap (rc_keymap TOML; its key codes are the names)",
     ExportRcKeymap, ImportRcKeymap, false},
};
// Counted here because the header declares the array without its size.
const size_t ExchangeFormatCount = sizeof ExchangeFormats / sizeof ExchangeFormats[0];

namespace {

// A known name in the wrong direction is not found either: "irctl" can be exported, but its import
// lookup gives nullptr.
const ExchangeFormat* Find(const std::string& name, bool exporting) {
    for (const ExchangeFormat& format : ExchangeFormats) {
        if (name == format.name &&
            (exporting ? format.exportFile != nullptr : format.importFile != nullptr)) {
            return &format;
        }
    }
    return nullptr;
}

std::string Names(const char* separator, bool exporting) {
    std::string names;
    for (const ExchangeFormat& format : ExchangeFormats) {
        if (exporting ? format.exportFile != nullptr : format.importFile != nullptr) {
            // The separator goes before every name but the first.
            names += (names.empty() ? "" : separator) + std::string(format.name);
        }
    }
    return names;
}

}  // namespace

const ExchangeFormat* FindExportFormat(const std::string& name) {
    return Find(name, true);
}

const ExchangeFormat* FindImportFormat(const std::string& name) {
    return Find(name, false);
}

std::string ExportFormatNames(const char* separator) {
    return Names(separator, true);
}

std::string ImportFormatNames(const char* separator) {
    return Names(separator, false);
}

#pragma once

// The file formats of other IR tools that sny writes key-code files in and reads them back from,
// in one table: sny's usage, its option parsing and its dispatch all read it.

#include <string>
#include <vector>

#include "sny/key_intake.h"
#include "sny/sny_files.h"
#include "sny/text_lines.h"

// A whole file for the other tool, and what standard error is to say about it.
struct ExportedText {
    std::string text;
    std::vector<std::string> notes;
};

// `remoteName` names the remote where the format has a name. False, with the reason, when a key
// cannot be written so that it comes back; then nothing is written.
using ExportFunction = bool (*)(const SnyFile& file, const std::string& remoteName,
                                ExportedText& exported, std::string& error);

// Reads the file a line at a time and hands every key it holds to the intake. False, with
// file:line and the reason, for a file that is no such file.
using ImportFunction = bool (*)(TextLines& lines, KeyIntake& intake, std::string& error);

struct ExchangeFormat {
    const char* name;  // as --to and --from take it
    const char* description;
    ExportFunction exportFile;  // nullptr: sny does not write it
    ImportFunction importFile;  // nullptr: sny does not read it
    bool holdsRemotes;          // one file may hold several remotes; --remote chooses
};

extern const ExchangeFormat ExchangeFormats[];
extern const size_t ExchangeFormatCount;

// The format of that name that can be written (or read); nullptr for none.
const ExchangeFormat* FindExportFormat(const std::string& name);
const ExchangeFormat* FindImportFormat(const std::string& name);

// The names of the formats that can be written (or read), with `separator` between them.
std::string ExportFormatNames(const char* separator);
std::string ImportFormatNames(const char* separator);

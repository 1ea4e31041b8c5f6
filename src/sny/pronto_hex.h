#pragma once

// Pronto hex in its learned form (format word 0000): a frequency word, the pair counts of the
// once and the repeat sequence, then the light as pairs of carrier periods. One code a line,
// "name: code" or the code alone.

#include <string>

#include "sny/exchange_formats.h"

bool ExportProntoHex(const SnyFile& file, const std::string& remoteName, ExportedText& exported,
                     std::string& error);

bool ImportProntoHex(TextLines& lines, KeyIntake& intake, std::string& error);

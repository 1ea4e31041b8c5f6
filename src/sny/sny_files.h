#pragma once

// The files sny reads and writes: key-code files (.sny) as the program reads them, and any text
// file read whole with its errors named.

#include <string>
#include <vector>

#include "common/bit_pattern.h"

struct SnyKey {
    std::string name;
    BitPattern bits;
};

struct SnyFile {
    std::string device;
    int bitCount = 12;  // of the keys; 12 while there are none
    std::vector<SnyKey> keys;
};

// As the program's key-code reader holds them.
inline constexpr size_t SnyKeyCapacity = 100;
inline constexpr size_t SnyKeyNameCapacity = 20;
inline constexpr size_t SnyLineCapacity = 255;

// The whole file, refused past maxBytes (a file is never held larger than that).
bool ReadWholeTextFile(const std::string& path, size_t maxBytes, std::string& text,
                       std::string& error);

// The file's lines: CR, CR LF and LF each end one.
std::vector<std::string> SplitLines(const std::string& text);

// A key-code file: its device line, then key lines of 12, 15 or 20 bits (all alike), a colon and
// a name. Anything else is refused with file:line and why.
bool ReadSnyFile(const std::string& path, SnyFile& file, std::string& error);

// The file's text as the program writes it, CR LF line ends.
std::string FormatSnyFile(const SnyFile& file);

std::string BitDigits(const BitPattern& bits, int bitCount);

// Writes all of text to standard output; false with the reason when that fails.
bool WriteStandardOutput(const std::string& text, std::string& error);

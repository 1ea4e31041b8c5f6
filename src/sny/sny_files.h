#pragma once

// The files sny reads and writes: key-code files (.sny) as the program reads them and writes
// them.

#include <string>
#include <vector>

#include "common/bit_pattern.h"
#include "keyfile/key_code_reader.h"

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
inline constexpr size_t SnyKeyCapacity = KeyTableCapacity;
inline constexpr size_t SnyKeyNameCapacity = KeyNameCapacity;

// The file's lines: CR, CR LF and LF each end one.
std::vector<std::string> SplitLines(const std::string& text);

// A key-code file read as the program reads it, its width from the first key line. What the
// program refuses is refused with file:line and why.
bool ReadSnyFile(const std::string& path, SnyFile& file, std::string& error);

// The file's text as the program writes it, CR LF line ends, into text. False, with the reason,
// when the program would not read that text back as this device and these keys (a name holding a
// line end or a Ctrl-Z, a name longer than the program keeps, ...): such a file is never written.
bool FormatSnyFile(const SnyFile& file, std::string& text, std::string& reason);

std::string BitDigits(const BitPattern& bits, int bitCount);

// Writes all of text to the descriptor, or to standard output: 0, or the errno with which that
// failed.
int WriteWhole(int descriptor, const std::string& text);
int WriteStandardOutput(const std::string& text);

// Every message sny writes, one line on standard error: the names and values of files in it
// never act on the terminal, and a NUL among them does not cut it short.
void WriteMessage(const std::string& text);

#pragma once

// Small pieces of text handling that the exchange formats share.

#include <cstdint>
#include <string>
#include <vector>

// The words of a line, split at spaces and tabs.
std::vector<std::string> Words(const std::string& line);

// The text without spaces and tabs at either end.
std::string Trim(const std::string& text);

// A whole number in C notation (0x for hex, a leading 0 for octal), all of the text; false for
// anything else, a sign included, and for a number past 64 bits.
bool ParseNumber(const std::string& text, uint64_t& value);

// "0x" and at least `digits` upper-case hex digits.
std::string Hex(uint64_t value, int digits);

// A name made of letters, digits, '_' and '-' only, as lircd.conf and keymaps want them; "remote"
// for an empty one.
std::string PlainName(const std::string& name);

// The folders and the extension taken off a file's name: what a remote is called in other tools.
std::string BaseName(const std::string& path);

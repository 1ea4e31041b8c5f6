/*
 * Splits, trims, parses and formats the short texts that importers and exporters pass around; the
 * functions share no state and can be called in any order.
 */
#include "sny/format_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) {
            break;
        }
        size_t end = line.find_first_of(" \t", start);
        // The last word may have no separator after it; npos then goes on as the length and substr
        // takes the rest.
        words.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseNumber(const std::string& text, uint64_t& value) {
    // strtoull itself would skip leading blanks and accept a sign, so the first character has to
    // be a digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an old value
    // must go first.
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string PlainName(const std::string& name) {
    std::string plain;
    for (char c : name) {
        bool fine = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
        plain += fine ? c : '_';
    }
    return plain.empty() ? "remote" : plain;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // Only the last extension goes: tv.old.ir gives tv.old, while .ir keeps its leading dot.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

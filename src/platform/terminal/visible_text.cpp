/*
 * Turns raw bytes into text that shows control characters instead of letting them act on the
 * terminal. VisibleText reads the locale once, then passes the bytes in order to
 * AppendVisibleByte, whose state carries an unfinished UTF-8 character from one call to the next.
 * The returned column counts let a caller follow the width.
 */
#include "platform/terminal/visible_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned char Delete = 0x7F;
constexpr unsigned char FirstC1 = 0x80;
constexpr unsigned char LastC1 = 0x9F;
constexpr unsigned char LastContinuation = 0xBF;
constexpr unsigned char C1Lead = 0xC2;
constexpr int CaretColumns = 2;
constexpr int HexColumns = 4;

// Continuation bytes that follow a lead byte of well-formed UTF-8; 0 for no lead byte.
int ContinuationsAfter(unsigned char lead) {
    // 0xC0, 0xC1 and 0xF5 upwards lead no well-formed sequence, so they get 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

}  // namespace

bool LocaleIsUtf8() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        value = std::getenv(name);
        // A variable set but empty counts as unset, and the next one decides.
        if (value != nullptr && value[0] != '\0') {
            break;
        }
    }
    if (value == nullptr) {
        return false;
    }
    std::string folded;
    for (const char* c = value; *c != '\0'; ++c) {
        // Spellings fold together: "en_US.UTF-8" becomes "enus.utf8".
        if (*c != '-' && *c != '_') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
    }
    return folded.find("utf8") != std::string::npos;
}

int AppendVisibleByte(VisibleTextState& state, bool utf8, unsigned char byte, std::string& shown) {
    if (byte < ' ' || byte == Delete) {
        state = VisibleTextState{};
        shown += '^';
        // Escape, 0x1B, plus '@', 0x40, gives '[', shown as ^[.
        shown += static_cast<char>(byte == Delete ? '?' : byte + '@');
        return CaretColumns;
    }
    if (byte < FirstC1) {
        // Plain ASCII drops an unfinished sequence, so a later 0x80..0x9F byte cannot pass as its
        // continuation.
        state = VisibleTextState{};
        shown += static_cast<char>(byte);
        return 1;
    }
    if (byte <= LastContinuation) {
        bool continues = utf8 && state.continuationBytes > 0;
        bool c1 = byte <= LastC1 && (!continues || state.afterC2);
        if (c1) {
            // A terminal without UTF-8 takes the byte itself as a control, one with UTF-8 the
            // pair 0xC2 0x80..0x9F: either way only the hex form is safe.
            state = VisibleTextState{};
            // Four characters and the closing NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
            return HexColumns;
        }
        shown += static_cast<char>(byte);
        if (continues) {
            // The lead byte already counted the column: 0xE2 0x82 0xAC returns 1, 0, 0.
            --state.continuationBytes;
            state.afterC2 = false;
            return 0;
        }
        return 1;
    }
    state.continuationBytes = utf8 ? ContinuationsAfter(byte) : 0;
    state.afterC2 = byte == C1Lead;
    shown += static_cast<char>(byte);
    return 1;
}

std::string VisibleText(const char* text, size_t length) {
    bool utf8 = LocaleIsUtf8();
    VisibleTextState state;
    std::string shown;
    for (size_t index = 0; index < length; ++index) {
        AppendVisibleByte(state, utf8, static_cast<unsigned char>(text[index]), shown);
    }
    return shown;
}

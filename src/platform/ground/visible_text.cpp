/*
 * Turns raw bytes into text that a terminal prints without obeying, and counts the columns it
 * fills. VisibleText streams its bytes through AppendVisibleByte with one shared state, so that a
 * continuation byte is judged by the lead before it. AppendVisibleTextWithin instead decodes whole
 * characters with Utf8Sequence and measures them by the range tables, and hands AppendVisibleByte
 * only the bytes that do not decode. Both ask for the locale once per call, so a change of
 * environment shows in the next call.
 */
#include "platform/ground/visible_text.h"

#include <cctype>
#include <cstdint>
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
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they count as no lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    // Leads from 0xF5 up would encode beyond U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

// Both ends belong to the range: {0x05BF, 0x05BF} is a single character.
struct CodePointRange {
    uint32_t first;
    uint32_t last;
};

// Characters a terminal draws in no column of their own: combining marks, joiners, variation
// selectors.
constexpr CodePointRange ZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7},   {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4},   {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064},   {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters a terminal draws two columns wide: the East Asian wide and full-width ones of
// Unicode, and the emoji shown as pictures.
constexpr CodePointRange DoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t Count>
bool InRanges(const CodePointRange (&ranges)[Count], uint32_t codePoint) {
    for (const CodePointRange& range : ranges) {
        if (codePoint >= range.first && codePoint <= range.last) {
            return true;
        }
    }
    return false;
}

// A code point in neither table takes one column.
int CodePointColumns(uint32_t codePoint) {
    if (InRanges(ZeroWidth, codePoint)) {
        return 0;
    }
    return InRanges(DoubleWidth, codePoint) ? 2 : 1;
}

// The length of the well-formed UTF-8 sequence at text, with its code point, or 0: for a single
// byte, a sequence cut short or malformed, and a C1 control, which are shown byte by byte.
size_t Utf8Sequence(const unsigned char* text, size_t length, uint32_t& codePoint) {
    // Read before the length is looked at, so length must be at least 1.
    unsigned char lead = text[0];
    size_t continuations = static_cast<size_t>(ContinuationsAfter(lead));
    // A sequence needs one byte more than its continuations: a lead with 2 continuations and only
    // 2 bytes left is cut short. Past this test text[1] can be read.
    if (continuations == 0 || continuations >= length) {
        return 0;
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are excluded by the second byte.
    unsigned char lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : LastContinuation;
    if (text[1] < lowest || text[1] > highest) {
        return 0;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuations. 0xE2
    // 0x82 0xAC gives 0x02, then 0x82, then 0x20AC.
    codePoint = lead & (0x3F >> continuations);
    for (size_t index = 1; index <= continuations; ++index) {
        if (text[index] < FirstC1 || text[index] > LastContinuation) {
            return 0;
        }
        codePoint = codePoint << 6 | (text[index] & 0x3F);
    }
    // Two bytes encode 0x80 at the least, so this catches exactly the C1 controls: 0xC2 0x9B
    // decodes to 0x9B and returns 0.
    return codePoint <= LastC1 ? 0 : continuations + 1;
}

}  // namespace

// The first variable that is set and not empty decides alone: LC_ALL=C gives false even when LANG
// names UTF-8. Case, hyphens and underscores are folded away, so en_US.UTF-8 becomes enusutf8 and
// matches.
bool LocaleIsUtf8() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            break;
        }
    }
    if (value == nullptr) {
        return false;
    }
    std::string folded;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c != '-' && *c != '_') {
            // tolower is undefined for negative values, which a plain char above 0x7F may have,
            // hence the cast.
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
    }
    return folded.find("utf8") != std::string::npos;
}

// The state must be the one left by the byte before it in the same stream, or a fresh one for a
// byte on its own. Without utf8 no byte continues another.
int AppendVisibleByte(VisibleTextState& state, bool utf8, unsigned char byte, std::string& shown) {
    if (byte < ' ' || byte == Delete) {
        state = VisibleTextState{};
        shown += '^';
        // Adding 0x40 gives the caret letter: 0x1B becomes 0x5B, the bracket of Escape.
        shown += static_cast<char>(byte == Delete ? '?' : byte + '@');
        return CaretColumns;
    }
    if (byte < FirstC1) {
        state = VisibleTextState{};
        shown += static_cast<char>(byte);
        return 1;
    }
    if (byte <= LastContinuation) {
        bool continues = utf8 && state.continuationBytes > 0;
        // 0x9B after 0xE2 is part of a character and stays; after 0xC2, or with no sequence begun,
        // it is a control.
        bool c1 = byte <= LastC1 && (!continues || state.afterC2);
        if (c1) {
            // A terminal without UTF-8 takes the byte itself as a control, one with UTF-8 the
            // pair 0xC2 0x80..0x9F: either way only the hex form is safe.
            state = VisibleTextState{};
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
            return HexColumns;
        }
        shown += static_cast<char>(byte);
        // The lead byte already counted the character's column: 0xC3 0xA9 returns 1, then 0.
        if (continues) {
            --state.continuationBytes;
            state.afterC2 = false;
            return 0;
        }
        return 1;
    }
    // A new lead abandons any sequence still unfinished. The column returned below stands for the
    // whole character, wide or not.
    state.continuationBytes = utf8 ? ContinuationsAfter(byte) : 0;
    state.afterC2 = byte == C1Lead;
    shown += static_cast<char>(byte);
    return 1;
}

// The length alone ends the text: a zero byte inside it is shown as ^@.
std::string VisibleText(const char* text, size_t length) {
    bool utf8 = LocaleIsUtf8();
    VisibleTextState state;
    std::string shown;
    for (size_t index = 0; index < length; ++index) {
        AppendVisibleByte(state, utf8, static_cast<unsigned char>(text[index]), shown);
    }
    return shown;
}

int AppendVisibleTextWithin(const char* text, size_t length, int columns, std::string& shown) {
    bool utf8 = LocaleIsUtf8();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int used = 0;
    size_t index = 0;
    while (index < length) {
        std::string piece;
        int pieceColumns = 0;
        uint32_t codePoint = 0;
        size_t sequence = utf8 ? Utf8Sequence(bytes + index, length - index, codePoint) : 0;
        if (sequence > 0) {
            piece.assign(text + index, sequence);
            pieceColumns = CodePointColumns(codePoint);
        } else {
            // A fresh state for each byte, so a cut-off 0xE2 0x82 comes out as the raw 0xE2 and
            // then \x82, 1 and 4 columns.
            VisibleTextState alone;
            pieceColumns = AppendVisibleByte(alone, utf8, bytes[index], piece);
            sequence = 1;
        }
        // The piece was built apart, so it is appended whole or not at all. With 3 columns and two
        // wide characters, the second would need 4, and the result is 2. A combining mark adds 0
        // and still fits on a full line.
        if (used + pieceColumns > columns) {
            break;
        }
        shown += piece;
        used += pieceColumns;
        index += sequence;
    }
    return used;
}

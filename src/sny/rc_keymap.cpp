/*
 * Turns a set of Sony keys into a TOML keymap and reads such keymaps back into a KeyIntake. Import
 * runs line by line: Run sends headers to Header, which picks the current table, and key = value
 * lines to Pair, which acts by that table. Sony scancodes become bits at once when a width is
 * known; otherwise they wait in `current` until FinishProtocol has seen which widths fit them all.
 * So FinishProtocol has to run before `current` is replaced and once more at the end of the file.
 * Export builds its text in one pass and leaves unmapped keys as comments.
 */
#include "sny/rc_keymap.h"

#include <cctype>
#include <vector>

#include "platform/sim_port/scene_text.h"
#include "sny/format_text.h"
#include "sny/linux_key_codes.h"
#include "sony/sony_notation.h"

namespace {

constexpr int SonyLengths[] = {12, 15, 20};

// Protocol and variant names compare as ir-ctl compares them: case, spaces, '-' and '_' aside.
std::string Likeness(const std::string& name) {
    // "Sony-12", "SONY_12" and "sony 12" all fold to "sony12". The cast to unsigned char is needed
    // because tolower is undefined for negative char values.
    std::string folded;
    for (char c : name) {
        if (c != ' ' && c != '-' && c != '_') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return folded;
}

// The rc_keymap(5) spelling of a Sony variant.
std::string SonyVariant(int bitCount) {
    return "sony-" + std::to_string(bitCount);
}

// Gives 0 for a variant that is none of Sony's, which Pair turns into an error.
int SonyBitCountOfVariant(const std::string& variant) {
    for (int bitCount : SonyLengths) {
        if (Likeness(variant) == Likeness(SonyVariant(bitCount))) {
            return bitCount;
        }
    }
    return 0;
}

// A TOML string: "basic" with its escapes, or 'literal'. `at` is past it afterwards.
bool ReadTomlString(const std::string& line, size_t& at, std::string& value) {
    // The opening quote decides the rules: the string ends at the same character, and a backslash
    // is special just inside double quotes. False means that the line ended first or that an
    // escape is not in the list.
    char quote = line[at];
    value.clear();
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == quote) {
            ++at;
            return true;
        }
        if (quote == '"' && c == '\\') {
            if (++at == line.size()) {
                return false;
            }
            // Only the escapes a name may hold: no line end may come into a .sny file.
            const char* escapes = "\"\"\\\\t\t";
            bool known = false;
            for (const char* escape = escapes; *escape != '\0'; escape += 2) {
                if (line[at] == escape[0]) {
                    value += escape[1];
                    known = true;
                }
            }
            if (!known) {
                return false;
            }
            continue;
        }
        value += c;
    }
    return false;
}

// One `key = value` line: the key bare or quoted, the value a string or a whole number, then
// nothing but a comment.
bool ReadTomlPair(const std::string& line, std::string& key, std::string& value, bool& isString,
                  std::string& reason) {
    // The line must hold something other than blanks, or `at` would be npos and index past the
    // end. Run skips empty lines before it calls this.
    size_t at = line.find_first_not_of(" \t");
    if (line[at] == '"' || line[at] == '\'') {
        if (!ReadTomlString(line, at, key)) {
            reason = "a key in quotes that does not end";
            return false;
        }
    } else {
        // A bare key ends at a blank or at '=', so `0x10="KEY_1"` splits without spaces. With
        // neither in the line, `at` goes to its end and the search for '=' below fails with a
        // reason.
        size_t end = line.find_first_of(" \t=", at);
        key = line.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? line.size() : end;
    }
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos || line[at] != '=') {
        reason = "expected key = value";
        return false;
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos) {
        reason = "expected a value after " + QuoteSceneValue(key + " =");
        return false;
    }
    isString = line[at] == '"' || line[at] == '\'';
    if (isString) {
        // Triple quotes open a string of several lines in TOML. Without this test the first two
        // would read as an empty string and the third as something left over after the value.
        if (line.compare(at, 3, "\"\"\"") == 0 || line.compare(at, 3, "'''") == 0 ||
            !ReadTomlString(line, at, value)) {
            reason = "expected a value in quotes on one line";
            return false;
        }
    } else {
        // A number ends at a blank or '#', so `38000#x` gives 38000. The value stays text: the
        // parsed number just proves that it is one, and `isString` tells the caller which kind it
        // was.
        size_t end = line.find_first_of(" \t#", at);
        value = line.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? line.size() : end;
        uint64_t number = 0;
        if (!ParseNumber(value, number)) {
            reason = "expected a value in quotes or a number, not " + QuoteSceneValue(value);
            return false;
        }
    }
    at = line.find_first_not_of(" \t", at);
    if (at != std::string::npos && line[at] != '#') {
        reason = "more after the value of " + QuoteSceneValue(key);
        return false;
    }
    return true;
}

// The table that the last header opened, which decides what a key = value line means. None holds
// until the first header.
enum class KeymapTable { None, Protocol, Scancodes, Raw, Other };

// One entry of the protocols array, and its keys until the width they have is known.
struct KeymapProtocol {
    std::string name;
    std::string protocol;
    std::string variant;
    int line = 0;
    int bitCount = 0;  // from the variant; 0 when it names none
    // Without a variant (and without --bits), the keys wait for the width all scancodes fit.
    struct WaitingKey {
        std::string keyCode;
        int line;
        uint32_t scancode;
    };
    std::vector<WaitingKey> waiting;
    int waitingBeyond = 0;  // more keys, counted only: the file has too many for one width then
    // One flag for each entry of SonyLengths, in the same order, so both must keep the same size.
    // A flag starts true and can only fall: one scancode that does not fit rules the width out for
    // the protocol.
    bool fits[3] = {true, true, true};
    // A raw key being read.
    std::string rawKeyCode;
    std::string rawLight;
    int rawLine = 0;
};

// State of one import, made fresh for each file. It keeps references to the line source and the
// intake, so both must outlive it. A false return from its methods stops the import with `error`
// set; a key that is merely unusable goes to the intake with a reason, and reading goes on.
class KeymapImport {
  public:
    KeymapImport(TextLines& textLines, KeyIntake& keyIntake)
        : lines(textLines), intake(keyIntake) {}
    bool Run(std::string& error);

  private:
    bool Header(const std::string& line, std::string& error);
    bool Pair(const std::string& key, const std::string& value, bool isString, std::string& error);
    bool Scancode(const std::string& key, const std::string& keyCode, std::string& error);
    bool IsSony() const { return Likeness(current.protocol) == "sony"; }
    void FinishRawKey();
    bool FinishProtocol(std::string& error);

    TextLines& lines;
    KeyIntake& intake;
    KeymapTable table = KeymapTable::None;
    // Stays true from the first [[protocols]] on, whatever table follows, so Run can tell a file
    // without a protocol from one whose last table is of another kind.
    bool inProtocol = false;
    KeymapProtocol current;
};

bool KeymapImport::Run(std::string& error) {
    std::string line;
    while (lines.Next(line)) {
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        if (trimmed[0] == '[') {
            if (!Header(trimmed, error)) {
                return false;
            }
            continue;
        }
        std::string key;
        std::string value;
        bool isString = false;
        std::string reason;
        if (!ReadTomlPair(trimmed, key, value, isString, reason)) {
            error = lines.Where() + reason;
            return false;
        }
        if (!Pair(key, value, isString, error)) {
            return false;
        }
    }
    // The loop ends alike at the end of the file and on a read failure, so the failure must be
    // asked for before the protocol is finished; otherwise a file cut short could pass as whole.
    if (lines.Failed()) {
        error = lines.Error();
        return false;
    }
    if (!inProtocol) {
        error = lines.Path() + ":" + std::to_string(lines.LineNumber()) +
                ": no protocol in the keymap ([[protocols]])";
        return false;
    }
    // No header follows the last protocol, so its raw key and waiting scancodes are handed over
    // here.
    return FinishProtocol(error);
}

bool KeymapImport::Header(const std::string& line, std::string& error) {
    std::string name = line;
    // A comment may follow a header: `[[protocols]]  # TV` has to compare equal to
    // `[[protocols]]`.
    size_t comment = name.find('#');
    name = Trim(comment == std::string::npos ? name : name.substr(0, comment));
    // Any header ends the raw key before it. This delivers a key whose `raw` line came before its
    // `keycode` line, since the `raw` line could not complete it.
    FinishRawKey();
    if (name == "[[protocols]]") {
        if (inProtocol && !FinishProtocol(error)) {
            return false;
        }
        // Replacing the whole struct also resets the width flags and the waiting keys, so one
        // protocol's scancodes cannot narrow the width of the next. The old one must be finished
        // first or its waiting keys would be lost.
        current = KeymapProtocol();
        current.line = lines.LineNumber();
        inProtocol = true;
        table = KeymapTable::Protocol;
        return true;
    }
    if (!inProtocol) {
        error = lines.Where() + QuoteSceneValue(name) + " before [[protocols]]";
        return false;
    }
    if (name == "[protocols.scancodes]") {
        // The note waits for the scancode table because by then the protocol's own lines above it
        // have been read. A width from the variant or from the intake's choice makes it needless.
        if (IsSony() && current.variant.empty() && intake.Choice().bitCount == 0) {
            intake.Note(lines.Where() + "the protocol names no variant (sony-12, sony-15 or " +
                        "sony-20): its keys are of the one width all their scancodes fit");
        }
        table = KeymapTable::Scancodes;
        return true;
    }
    if (name == "[[protocols.raw]]") {
        table = KeymapTable::Raw;
        return true;
    }
    table = KeymapTable::Other;  // tables rc_keymap(5) does not give keys in
    return true;
}

bool KeymapImport::Pair(const std::string& key, const std::string& value, bool isString,
                        std::string& error) {
    switch (table) {
        case KeymapTable::None:
            return true;  // keys before the protocols array are no protocol's
        case KeymapTable::Protocol:
            if (key == "name" || key == "protocol" || key == "variant") {
                if (!isString) {
                    error = lines.Where() + key + " needs a value in quotes";
                    return false;
                }
                (key == "name"       ? current.name
                 : key == "protocol" ? current.protocol
                                     : current.variant) = value;
            }
            // Other protocols may name any variant, as their scancodes are reported to the intake
            // as no Sony code and need no width.
            if (key == "variant" && IsSony()) {
                current.bitCount = SonyBitCountOfVariant(value);
                if (current.bitCount == 0) {
                    error = lines.Where() + "variant " + QuoteSceneValue(value) +
                            ": Sony's are sony-12, sony-15 and sony-20";
                    return false;
                }
            }
            return true;
        case KeymapTable::Scancodes:
            if (!isString) {
                error = lines.Where() + "expected a key code in quotes for scancode " +
                        QuoteSceneValue(key);
                return false;
            }
            return Scancode(key, value, error);
        case KeymapTable::Raw:
            if (key == "keycode") {
                // A new key code closes the pair before it, so a complete one is delivered before
                // its name is overwritten.
                FinishRawKey();
                current.rawKeyCode = value;
                current.rawLine = lines.LineNumber();
            } else if (key == "raw") {
                current.rawLight = value;
                // With the key code already there this completes the key; otherwise the light
                // waits for its `keycode` line.
                FinishRawKey();
            }
            return true;
        case KeymapTable::Other:
            return true;
    }
    return true;
}

// Takes one of three ways: a key of another protocol goes to the intake with a reason, a Sony key
// without a known width waits, and one with a width is turned into bits. Just a malformed number
// or an empty key code stops the import.
bool KeymapImport::Scancode(const std::string& key, const std::string& keyCode,
                            std::string& error) {
    uint64_t number = 0;
    // The limit guards the cast to 32 bits below: 0x100000000 would otherwise become scancode 0
    // and pass for a real key.
    if (!ParseNumber(key, number) || number > 0xFFFFFFFF) {
        error = lines.Where() + "scancode " + QuoteSceneValue(key) + " is no number";
        return false;
    }
    if (keyCode.empty()) {
        error = lines.Where() + "scancode " + key + " maps to no key code";
        return false;
    }
    auto scancode = static_cast<uint32_t>(number);
    FoundKey found;
    found.name = keyCode;
    found.line = lines.LineNumber();
    if (!IsSony()) {
        found.kind = "protocol " + current.protocol;
        found.reason = "protocol " + QuoteSceneValue(current.protocol) + " is no Sony code";
        intake.Take(found);
        return true;
    }
    // The variant in the file goes before the width chosen for the import: under sony-15, a choice
    // of 12 changes nothing.
    int bitCount = current.bitCount != 0 ? current.bitCount : intake.Choice().bitCount;
    if (bitCount == 0) {
        // Narrows the widths. If one scancode fits 12 and 20 and a later one just 20, the flags go
        // from {true, false, true} to {false, false, true}.
        for (int index = 0; index < 3; ++index) {
            SonyFields fields{};
            current.fits[index] =
                current.fits[index] && SonyFieldsOfScancode(scancode, SonyLengths[index], fields);
        }
        // Up to SnyKeyCapacity + 1 keys are stored, one more than the capacity, and the rest are
        // counted, so a huge keymap cannot grow the list without bound. Counted keys have still
        // been tested against the widths above.
        if (current.waiting.size() <= SnyKeyCapacity) {
            current.waiting.push_back({keyCode, found.line, scancode});
        } else {
            ++current.waitingBeyond;
        }
        return true;
    }
    SonyFields fields{};
    // A scancode that does not fit the stated width costs this key alone; the rest of the table is
    // still read.
    if (!SonyFieldsOfScancode(scancode, bitCount, fields)) {
        found.kind = "scancodes of another width";
        found.reason = "scancode " + Hex(scancode, 1) + " is no " + SonyVariant(bitCount) + " code";
        intake.Take(found);
        return true;
    }
    found.bitCount = bitCount;
    SonyBitsOfFields(fields, found.bits);
    intake.Take(found);
    return true;
}

// Does nothing until both the key code and the light are there, and clears both once the key is
// handed over. That makes it harmless to call from several places: a second call cannot deliver
// the same key twice.
void KeymapImport::FinishRawKey() {
    if (current.rawKeyCode.empty() || current.rawLight.empty()) {
        return;
    }
    FoundKey found;
    found.name = current.rawKeyCode;
    found.line = current.rawLine;
    std::vector<int64_t> durations;
    bool readable = true;
    for (std::string word : Words(current.rawLight)) {
        // Signs that mark light and pause are dropped, as order tells them apart: "+2400 -600"
        // becomes 2400, 600.
        if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
            word.erase(0, 1);
        }
        uint64_t microseconds = 0;
        // One bad word spoils the whole key. Zero is refused too, and after the first failure the
        // remaining words are no longer parsed, which does no harm because the list is then not
        // used.
        readable = readable && ParseNumber(word, microseconds) && microseconds > 0 &&
                   microseconds <= 100000000;
        durations.push_back(static_cast<int64_t>(microseconds));
    }
    if (readable) {
        intake.TakeLight(found, durations, "raw");
    } else {
        found.kind = "raw";
        found.reason = "its raw light is no list of durations in microseconds";
        intake.Take(found);
    }
    current.rawKeyCode.clear();
    current.rawLight.clear();
}

bool KeymapImport::FinishProtocol(std::string& error) {
    FinishRawKey();
    // Only a Sony protocol names the device, so the name of another protocol in the same file does
    // not replace it.
    if (IsSony()) {
        intake.SetDevice(current.name);
    }
    // Nothing waits when the width was known from the start, when the protocol is not Sony's or
    // when it has no scancodes.
    if (current.waiting.empty()) {
        return true;
    }
    int width = 0;
    std::string fitting;
    for (int index = 0; index < 3; ++index) {
        if (current.fits[index]) {
            fitting += (fitting.empty() ? "" : ", ") + SonyVariant(SonyLengths[index]);
            // `width` ends as 0 when nothing fits, as the length when exactly one does, and as -1
            // when several do. With 12 and 20 fitting it goes 0, 12, -1; a third would leave it at
            // -1, since that is not 0.
            width = width == 0 ? SonyLengths[index] : -1;
        }
    }
    if (width <= 0) {
        error = lines.Path() + ":" + std::to_string(current.line) +
                ": the Sony protocol names no variant, and its scancodes fit " +
                (width == 0 ? "no one width of sony-12, sony-15 and sony-20" : fitting + " alike") +
                ": --bits 12, 15 or 20 chooses";
        return false;
    }
    // The waiting keys go in file order and with their own lines, as they would have with a known
    // width. The result of SonyFieldsOfScancode needs no check: the flag left standing means that
    // every one of them fitted this width.
    for (const KeymapProtocol::WaitingKey& waiting : current.waiting) {
        FoundKey found;
        found.name = waiting.keyCode;
        found.line = waiting.line;
        found.bitCount = width;
        SonyFields fields{};
        SonyFieldsOfScancode(waiting.scancode, width, fields);
        SonyBitsOfFields(fields, found.bits);
        intake.Take(found);
    }
    for (int beyond = 0; beyond < current.waitingBeyond; ++beyond) {
        FoundKey counted;
        counted.name = "?";
        counted.bitCount = width;
        intake.Take(counted);  // counted for the refusal: a .sny holds fewer
    }
    return true;
}

}  // namespace

// Always succeeds: keys without a Linux key code lead to a note, not to an error. Any text already
// in `exported` is replaced.
bool ExportRcKeymap(const SnyFile& file, const std::string& remoteName, ExportedText& exported,
                    std::string&) {
    std::string& text = exported.text;
    text = "# " + file.device +
           "\n# ir-ctl -k THIS_FILE -K KEY_... sends a key as one frame, which Sony equipment "
           "commonly\n# ignores; the commands of sny export --to irctl send three.\n"
           "[[protocols]]\nname = \"" +
           PlainName(remoteName) + "\"\nprotocol = \"sony\"\nvariant = \"" +
           SonyVariant(file.bitCount) + "\"\n[protocols.scancodes]\n";
    std::string unmapped;
    int unmappedCount = 0;
    for (const SnyKey& key : file.keys) {
        SonyFields fields = SonyFieldsOfBits(key.bits, file.bitCount);
        std::string scancode = Hex(SonyScancode(fields), 1);
        std::string keyCode = LinuxKeyCode(key.name);
        // ir-keytable refuses key codes it does not know: such a key is left to complete.
        if (keyCode.empty()) {
            // The whole entry is commented out, with the key's name after it, so that the file
            // still loads and the user can see which code to fill in.
            text += "# " + scancode + " = \"KEY_...\"  # " + key.name + "\n";
            unmapped += (unmapped.empty() ? "" : ", ") + QuoteSceneValue(key.name);
            ++unmappedCount;
        } else {
            text += scancode + " = \"" + keyCode + "\"\n";
        }
    }
    if (unmappedCount > 0) {
        exported.notes.push_back(std::to_string(unmappedCount) + " of " +
                                 std::to_string(file.keys.size()) +
                                 " keys stand for no Linux key code sny knows and are comments "
                                 "in the keymap, to complete: " +
                                 unmapped);
    }
    return true;
}

// Keys reach the intake while the file is read, so it may already hold some when this returns
// false.
bool ImportRcKeymap(TextLines& lines, KeyIntake& intake, std::string& error) {
    KeymapImport import(lines, intake);
    return import.Run(error);
}

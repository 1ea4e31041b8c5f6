/*
 * Writes a key-code file as one lircd remote, and reads the keys of one remote name out of an
 * lircd configuration. The import is a state machine over lines: parameters collect in a remote,
 * the start of a key section decides whether that remote is wanted, and each key's light is then
 * judged with those parameters and handed to the intake. Parameters therefore have to stand before
 * the keys they apply to. Whether the choice of remote holds is known only at the end of the text,
 * so keys may have reached the intake when the import fails.
 */
#include "sny/lircd_conf.h"

#include "platform/sim_port/scene_text.h"
#include "sny/format_text.h"
#include "sny/lircd_remote.h"
#include "sny/sony_messages.h"
#include "sony/sony_notation.h"
#include "sony/sony_timing.h"

namespace {

// The remotes a refusal names; more are counted.
constexpr size_t MostNamedRemotes = 12;
// A raw key is one press, a few hundred durations; a thousand times more is no key.
constexpr size_t MostRawDurations = 65536;
// That is 100 seconds, which also keeps a duration well inside the signed type it is cast to.
constexpr uint64_t LongestRawMicroseconds = 100000000;

enum class LircdSection { Outside, Remote, Codes, RawCodes };

// A line's words as lircd reads them: a word that starts with '#' begins a comment, while a '#'
// inside a word (a key named CD_DISK#1) is part of it.
std::vector<std::string> LircdWords(const std::string& line) {
    std::vector<std::string> words = Words(line);
    for (size_t index = 0; index < words.size(); ++index) {
        // Words gives no empty words, so there is a first character to test. "KEY_1 0x10 # one"
        // leaves two words.
        if (words[index][0] == '#') {
            words.resize(index);
            break;
        }
    }
    return words;
}

bool Is(const std::vector<std::string>& words, const char* first, const char* second) {
    return words.size() >= 2 && words[0] == first && words[1] == second;
}

// A key of a remote whose light lircd changes from press to press, kept to name the keys that
// toggling makes alike.
struct ToggleWitness {
    std::string name;
    int line;
    uint64_t code;
    int bitCount;
    uint32_t firstLight;  // the Sony code of its first press
    // Also says that the length is the same as at the first press; otherLight counts only when
    // this is true.
    bool otherIsSony;
    uint32_t otherLight;  // of its next press or repeated frame
};

// Reads one file, once: the counts and the list of remotes are never reset. BeginKeys sets
// offField, changingBits and witnesses anew for each key section it chooses.
class LircdImport {
  public:
    LircdImport(TextLines& textLines, KeyIntake& keyIntake) : lines(textLines), intake(keyIntake) {}
    bool Run(std::string& error);

  private:
    bool Line(const std::vector<std::string>& words, std::string& error);
    bool BeginKeys(std::string& error);
    bool CodeLine(const std::vector<std::string>& words, std::string& error);
    bool RawCodeLine(const std::vector<std::string>& words, std::string& error);
    void FinishRawKey();
    void TakeLight(const std::string& name, int line, const std::vector<uint64_t>& codes,
                   const std::vector<int64_t>* rawLight);
    void NameToggledKeys();
    const char* Change() const;
    std::string RemoteList() const;

    TextLines& lines;
    KeyIntake& intake;
    LircdSection section = LircdSection::Outside;
    LircdRemote remote;
    std::string parameterError;  // the first bad value of the remote, named when it is chosen
    bool chosen = false;         // the keys of this remote go to the intake
    int chosenCount = 0;
    int remoteCount = 0;
    std::vector<std::string> remoteNames;
    std::string offField;
    // 0 also for raw codes and for a remote that offField rules out, which turns the comparison of
    // toggled keys off.
    uint64_t changingBits = 0;
    std::vector<ToggleWitness> witnesses;
    bool rawKeyOpen = false;
    std::string rawName;
    int rawLine = 0;
    std::vector<int64_t> rawLight;
};

bool LircdImport::Run(std::string& error) {
    std::string line;
    while (lines.Next(line)) {
        std::vector<std::string> words = LircdWords(line);
        if (!words.empty() && !Line(words, error)) {
            return false;
        }
    }
    // The loop can also end on a read error, which has to be told before the text is judged as if
    // it were complete.
    if (lines.Failed()) {
        error = lines.Error();
        return false;
    }
    std::string end = lines.Path() + ":" + std::to_string(lines.LineNumber()) + ": ";
    if (section != LircdSection::Outside) {
        error = end + "the remote '" + remote.name + "' does not end (end remote)";
        return false;
    }
    if (remoteCount == 0) {
        error = end + "no remote in the file (begin remote)";
        return false;
    }
    if (intake.Choice().remoteName.empty() && remoteCount > 1) {
        error = lines.Path() + ": " + std::to_string(remoteCount) + " remotes, " + RemoteList() +
                ": a .sny file holds one; --remote NAME chooses it";
        return false;
    }
    if (chosenCount == 0 && !intake.Choice().remoteName.empty()) {
        error = lines.Path() + ": no remote named " + QuoteSceneValue(intake.Choice().remoteName) +
                " (the file's remotes: " + RemoteList() + ")";
        return false;
    }
    return true;
}

std::string LircdImport::RemoteList() const {
    std::string list;
    for (size_t index = 0; index < remoteNames.size(); ++index) {
        list += (index == 0                        ? ""
                 : index + 1 == remoteNames.size() ? " and "
                                                   : ", ") +
                QuoteSceneValue(remoteNames[index]);
    }
    // Names stop at 12 while the count goes on: with 14 remotes the list ends in "and 2 more".
    if (remoteCount > static_cast<int>(remoteNames.size())) {
        list +=
            " and " + std::to_string(remoteCount - static_cast<int>(remoteNames.size())) + " more";
    }
    return list;
}

// The words must not be empty, since the section readers look at the first one; Run skips blank
// and comment lines before it calls this.
bool LircdImport::Line(const std::vector<std::string>& words, std::string& error) {
    switch (section) {
        case LircdSection::Outside:
            // lircd passes over what stands outside its remotes.
            if (Is(words, "begin", "remote")) {
                section = LircdSection::Remote;
                remote = LircdRemote();
                remote.line = lines.LineNumber();
                parameterError.clear();
                ++remoteCount;
            }
            return true;
        case LircdSection::Remote:
            if (Is(words, "end", "remote")) {
                section = LircdSection::Outside;
                // The name is recorded at the end of the remote, when the line that gives it has
                // been read.
                if (remoteNames.size() < MostNamedRemotes) {
                    remoteNames.push_back(remote.name);
                }
                chosen = false;
                return true;
            }
            if (Is(words, "begin", "codes") || Is(words, "begin", "raw_codes")) {
                // Set before BeginKeys, which looks at the section to tell codes from raw codes.
                section = words[1] == "codes" ? LircdSection::Codes : LircdSection::RawCodes;
                return BeginKeys(error);
            }
            // A bad value is kept and not returned: it counts only if BeginKeys chooses this
            // remote, so a remote that is not wanted cannot stop the import with it. Later bad
            // values do not replace the first.
            if (std::string reason;
                !ReadLircdParameter(remote, words, reason) && parameterError.empty()) {
                parameterError = lines.Where() + reason;
            }
            return true;
        case LircdSection::Codes:
            if (Is(words, "end", "codes")) {
                section = LircdSection::Remote;
                NameToggledKeys();
                return true;
            }
            // Keys of a remote not chosen are not parsed at all, so an odd line among them does
            // not stop the import.
            return !chosen || CodeLine(words, error);
        case LircdSection::RawCodes:
            if (Is(words, "end", "raw_codes")) {
                section = LircdSection::Remote;
                // The last raw key has no further name line to finish it.
                if (chosen) {
                    FinishRawKey();
                }
                return true;
            }
            return !chosen || RawCodeLine(words, error);
    }
    return true;
}

// A raw key starts at "name KEY"; the durations of its light follow, on as many lines as
// they take.
bool LircdImport::RawCodeLine(const std::vector<std::string>& words, std::string& error) {
    if (words[0] == "name") {
        FinishRawKey();
        if (words.size() < 2) {
            error = lines.Where() + "name needs the key's name";
            return false;
        }
        rawKeyOpen = true;
        rawName = words[1];
        rawLine = lines.LineNumber();
        rawLight.clear();
        return true;
    }
    for (const std::string& word : words) {
        uint64_t duration = 0;
        if (!rawKeyOpen || !ParseNumber(word, duration) || duration == 0 ||
            duration > LongestRawMicroseconds) {
            error = lines.Where() +
                    (rawKeyOpen
                         ? "raw codes are durations in microseconds, not " + QuoteSceneValue(word)
                         : "expected name and a key's name before its durations");
            return false;
        }
        if (rawLight.size() == MostRawDurations) {
            error = lines.Where() + "key '" + rawName + "' has more than " +
                    std::to_string(MostRawDurations) + " durations";
            return false;
        }
        rawLight.push_back(static_cast<int64_t>(duration));
    }
    return true;
}

bool LircdImport::BeginKeys(std::string& error) {
    const std::string& wanted = intake.Choice().remoteName;
    // Without --remote the first remote is taken, and Run refuses the file at its end if there was
    // a second. With it, the remote's name line must already have been read.
    chosen = wanted.empty() ? remoteCount == 1 : remote.name == wanted;
    if (!chosen) {
        return true;
    }
    // Equal to 2 and not greater, so the note comes once however many remotes share the name.
    if (++chosenCount == 2) {
        intake.Note(lines.Path() + ":" + std::to_string(remote.line) + ": another remote named " +
                    QuoteSceneValue(remote.name) +
                    ": its keys come with those before it, as lircd's clients know them all by "
                    "that name");
    }
    if (!parameterError.empty()) {
        error = parameterError;
        return false;
    }
    intake.SetDevice(remote.name);
    std::string where = lines.Path() + ":" + std::to_string(remote.line) + ": ";
    for (const std::string& warning : LircdRemoteWarnings(remote)) {
        intake.Note(where + warning);
    }
    // offField has to be set first, as changingBits depends on it.
    offField = LircdOffField(remote);
    changingBits =
        section == LircdSection::Codes && offField.empty() ? LircdChangingBits(remote) : 0;
    if (changingBits != 0) {
        intake.Note(where + "lircd changes the bits " + Hex(changingBits, 1) + " of its codes " +
                    Change() + "; a .sny key keeps the light of the first press");
    }
    witnesses.clear();
    rawKeyOpen = false;
    return true;
}

bool LircdImport::CodeLine(const std::vector<std::string>& words, std::string& error) {
    // Without this test the line would be read as a key named end with the code "remote", and the
    // message would not tell that end codes is missing.
    if (Is(words, "end", "remote")) {
        error = lines.Where() + "the codes do not end (end codes) before end remote";
        return false;
    }
    std::vector<uint64_t> codes;
    for (size_t index = 1; index < words.size(); ++index) {
        uint64_t code = 0;
        if (!ParseNumber(words[index], code)) {
            error = lines.Where() + "expected a key name and its code, not " +
                    QuoteSceneValue(words[index]);
            return false;
        }
        // A shift by 64 is undefined in C++, and with 64 bits no code is too long. For 12 bits,
        // 0xA90 >> 12 is 0 and brings no note, while 0x1A90 >> 12 is 1 and does. The key is not
        // dropped, and its code goes on uncut.
        if (remote.bits < 64 && code >> remote.bits != 0) {
            intake.Note(lines.Where() + "code " + words[index] + " of key '" + words[0] +
                        "' holds more than the remote's " + std::to_string(remote.bits) +
                        " bits: lircd calls it invalid and sends its low " +
                        std::to_string(remote.bits));
        }
        codes.push_back(code);
    }
    if (codes.empty()) {
        error = lines.Where() + "expected a key name and its code";
        return false;
    }
    TakeLight(words[0], lines.LineNumber(), codes, nullptr);
    return true;
}

// Does nothing when no key is open, so both a name line and the end of the section may call it.
void LircdImport::FinishRawKey() {
    if (rawKeyOpen) {
        TakeLight(rawName, rawLine, {}, &rawLight);
        rawKeyOpen = false;
    }
}

// The key's light judged as a capture of it is judged: a code's frame as lircd sends it, or the
// durations of a raw code. A key of several codes sends them in turn.
void LircdImport::TakeLight(const std::string& name, int line, const std::vector<uint64_t>& codes,
                            const std::vector<int64_t>* rawLight) {
    FoundKey key;
    key.name = name;
    key.line = line;
    KeyLightJudgement first{};
    std::string unsent;
    if (rawLight != nullptr) {
        // A light that lircd does not send is judged as an empty one, and the reason it is not
        // sent goes before the judgement's own below.
        unsent = LircdUnsentReason(remote, *rawLight);
        first = JudgeKeyLight(unsent.empty() ? *rawLight : std::vector<int64_t>());
        std::string fragments = FragmentNote(name, first);
        if (!fragments.empty()) {
            intake.Note(lines.Path() + ":" + std::to_string(line) + ": " + fragments);
        }
    } else {
        for (size_t index = 0; index < codes.size(); ++index) {
            std::vector<int64_t> light =
                LircdCodeLight(remote, codes[index], LircdSending::FirstPress);
            // The first reason found stays, and the codes after it are judged as empty light too.
            if (unsent.empty()) {
                unsent = LircdUnsentReason(remote, light);
            }
            KeyLightJudgement judgement =
                JudgeKeyLight(unsent.empty() ? light : std::vector<int64_t>());
            // A key must send the same code at each press, so a later code has to agree with the
            // first in being Sony, in length and in value; one that differs refuses the whole key.
            if (index == 0) {
                first = judgement;
            } else if (first.isSony && (!judgement.isSony || judgement.bitCount != first.bitCount ||
                                        SonyLircCode(judgement.bits, judgement.bitCount) !=
                                            SonyLircCode(first.bits, first.bitCount))) {
                first.isSony = false;
                first.reason = "its " + std::to_string(codes.size()) +
                               " codes, sent in turn, are not one Sony code";
            }
        }
    }
    if (!first.isSony) {
        key.kind = rawLight != nullptr ? "raw" : "code";
        // The reasons have an order: for codes what rules the remote out, then why lircd does not
        // send the light, then the judgement. A raw key skips the first, as its light comes from
        // its own durations.
        key.reason = rawLight == nullptr && !offField.empty()
                         ? "remote '" + remote.name + "' is no Sony remote: " + offField
                     : !unsent.empty() ? unsent
                                       : "its light is no Sony code: " + first.reason;
        intake.Take(key);
        return;
    }
    key.bitCount = first.bitCount;
    key.bits = first.bits;
    intake.Take(key);
    // The cap bounds the work of NameToggledKeys, which compares the witnesses pair by pair.
    if (changingBits != 0 && witnesses.size() <= 3 * SnyKeyCapacity) {
        // The same test as in Change, so that the light compared is the one its words describe.
        LircdSending otherSending = remote.toggleBitMask != 0 || remote.toggleBit != 0
                                        ? LircdSending::OtherPress
                                        : LircdSending::RepeatFrame;
        // The first code is enough: any others of the key were found above to be the same Sony
        // code.
        KeyLightJudgement other = JudgeKeyLight(LircdCodeLight(remote, codes[0], otherSending));
        witnesses.push_back({name, line, codes[0], first.bitCount,
                             SonyLircCode(first.bits, first.bitCount),
                             other.isSony && other.bitCount == first.bitCount,
                             other.isSony ? SonyLircCode(other.bits, other.bitCount) : 0});
    }
}

// When lircd changes the light of a key.
const char* LircdImport::Change() const {
    return remote.toggleBitMask != 0 || remote.toggleBit != 0 ? "at every other press"
                                                              : "in the repeated frames of a press";
}

// Keys that toggling makes alike: a receiver cannot tell them apart, so the file says which.
void LircdImport::NameToggledKeys() {
    // chosen is needed too, because a remote passed over leaves changingBits and witnesses as the
    // last chosen one set them.
    if (!chosen || changingBits == 0) {
        return;
    }
    // Both orders of a pair are visited, because the second test has a direction: one key's next
    // light may be another's first without the reverse.
    for (size_t one = 0; one < witnesses.size(); ++one) {
        for (size_t other = 0; other < witnesses.size(); ++other) {
            const ToggleWitness& a = witnesses[one];
            const ToggleWitness& b = witnesses[other];
            if (one == other || a.bitCount != b.bitCount) {
                continue;
            }
            std::string where = lines.Path() + ":" + std::to_string(a.line) + ": ";
            // This test is the same both ways, so one < other reports a pair once. Two names for
            // one code are no clash and bring no note.
            if (one < other && a.firstLight == b.firstLight && a.code != b.code) {
                intake.Note(where + "keys '" + a.name + "' and '" + b.name + "' (line " +
                            std::to_string(b.line) +
                            ") send the same light: the bits lircd changes hide where their "
                            "codes differ");
            } else if (a.otherIsSony && a.otherLight == b.firstLight &&
                       a.firstLight != b.firstLight) {
                intake.Note(where + "key '" + a.name + "' sends the light of key '" + b.name +
                            "' (line " + std::to_string(b.line) + ") " + Change());
            }
        }
    }
}

}  // namespace

bool ExportLircdConf(const SnyFile& file, const std::string& remoteName, ExportedText& exported,
                     std::string&) {
    // Hex digits rounded up from the bits: 12 give 3, 15 give 4 (18 / 4), 20 give 5.
    int digits = (file.bitCount + 3) / 4;
    const std::string unit = std::to_string(SonyUnitMicroseconds);
    std::string& text = exported.text;
    text = "# " + file.device + "\n# Written by sny from a RODAZIRO key-code file.\n";
    text += "begin remote\n";
    text += "  name  " + PlainName(remoteName) + "\n";
    text += "  bits  " + std::to_string(file.bitCount) + "\n";
    // CONST_LENGTH makes lircd count the gap from the start of a frame, so the gap below is the
    // whole frame period and not the silence after the light.
    text += "  flags SPACE_ENC|CONST_LENGTH\n";
    text += "  eps   30\n  aeps  100\n";
    text += "  header  " + std::to_string(SonyHeaderMicroseconds) + "  " + unit + "\n";
    text += "  one     " + std::to_string(SonyMarkMicroseconds(1)) + "  " + unit + "\n";
    text += "  zero     " + std::to_string(SonyMarkMicroseconds(0)) + "  " + unit + "\n";
    text += "  gap     " + std::to_string(SonyFrameMicroseconds) + "\n";
    // Two repeats after the first frame make at least three frames a press.
    text += "  min_repeat 2\n  frequency " + std::to_string(SonyCarrierHertz) + "\n";
    text += "  begin codes\n";
    for (const SnyKey& key : file.keys) {
        // A space left in the name would split it, and a reader such as CodeLine would take the
        // second part for a code.
        text += "    " + PlainName(key.name) + "  " +
                Hex(SonyLircCode(key.bits, file.bitCount), digits) + "\n";
    }
    text += "  end codes\nend remote\n";
    return true;
}

// True means only that the text was read to its end without an error; whether the keys make a file
// is for the intake's Finish to say.
bool ImportLircdConf(TextLines& lines, KeyIntake& intake, std::string& error) {
    LircdImport import(lines, intake);
    return import.Run(error);
}

/*
 * Sorts the keys an import hands over into Sony codes by length and everything else, and turns one
 * length into a file. TakeLight judges a light first and passes the result to Take, which counts
 * the key and, if it is wanted, keeps it in the list of its length. Finish comes last: it decides
 * from the counts, not from the lists, whether the keys fit one file, and gives either that file
 * or an error text built from the same counts.
 */
#include "sny/key_intake.h"

#include <utility>

#include "platform/ground/visible_text.h"
#include "sny/format_text.h"
#include "sny/sony_messages.h"

namespace {

// A length's position here is also its index in kept and sonyCount, so the three have to keep the
// same order.
constexpr int SonyLengths[3] = {12, 15, 20};

// Distinct kinds named in a refusal; more are summed up as "other".
constexpr size_t MostNamedKinds = 6;

const std::string DevicePrefix = "# device: ";

// Of a name cut to the program's length, the note quotes this much.
constexpr size_t MostQuotedNameCharacters = 60;

std::string Keys(int count) {
    return std::to_string(count) + (count == 1 ? " key" : " keys");
}

}  // namespace

KeyIntake::KeyIntake(const std::string& filePath, const ImportChoice& importChoice,
                     NoteWriter noteWriter)
    : path(filePath), choice(importChoice), note(std::move(noteWriter)) {}

void KeyIntake::SetDevice(const std::string& name) {
    // A flag marks the device as given, so even an empty first name holds and Finish does not fall
    // back on the file's name.
    if (!deviceSet) {
        device = name;
        deviceSet = true;
    }
}

int KeyIntake::LengthIndex(int bitCount) {
    for (int index = 0; index < 3; ++index) {
        if (SonyLengths[index] == bitCount) {
            return index;
        }
    }
    return -1;
}

void KeyIntake::Take(const FoundKey& key) {
    std::string where = path + ":" + std::to_string(key.line) + ": ";
    int index = LengthIndex(key.bitCount);
    if (index < 0) {
        ++otherCount;
        if (firstOther.empty()) {
            firstOther = where + "key '" + key.name + "': " + key.reason;
        }
        bool counted = false;
        for (OtherKind& other : otherKinds) {
            if (other.kind == key.kind) {
                ++other.count;
                counted = true;
            }
        }
        // A kind past the sixth gets no entry, but otherCount has counted its key, so Kinds can
        // still sum up the rest.
        if (!counted && otherKinds.size() < MostNamedKinds) {
            otherKinds.push_back({key.kind, 1});
        }
        // Without a chosen length no note is needed: one such key is enough for Finish to refuse
        // the file, and its error says what was found.
        if (choice.bitCount != 0) {
            note(where + "key '" + key.name + "' passed over: " + key.reason);
        }
        return;
    }
    // Counted before the choice is applied, so that Counts can tell what the file held even when
    // these keys are passed over.
    ++sonyCount[index];
    if (choice.bitCount != 0 && key.bitCount != choice.bitCount) {
        note(where + "key '" + key.name + "' passed over: a Sony code of " +
             std::to_string(key.bitCount) + " bits, not " + std::to_string(choice.bitCount));
        return;
    }
    if (kept[index].size() > SnyKeyCapacity) {
        return;  // the file is refused for its length; the count says how many
    }
    std::string longName;
    if (key.name.size() > SnyKeyNameCapacity) {
        longName = key.name.size() > MostQuotedNameCharacters
                       ? key.name.substr(0, MostQuotedNameCharacters) + "..."
                       : key.name;
    }
    kept[index].push_back({{key.name.substr(0, SnyKeyNameCapacity), key.bits}, key.line, longName});
}

void KeyIntake::TakeLight(FoundKey key, const std::vector<int64_t>& light,
                          const std::string& kind) {
    KeyLightJudgement judgement = JudgeKeyLight(light);
    std::string fragments = FragmentNote(key.name, judgement);
    if (!fragments.empty()) {
        note(path + ":" + std::to_string(key.line) + ": " + fragments);
    }
    if (judgement.isSony) {
        key.bitCount = judgement.bitCount;
        key.bits = judgement.bits;
    } else {
        // bitCount must have come in as 0 here, since Take tells a foreign key by its length
        // alone.
        key.kind = kind;
        key.reason = "its light is no Sony code: " + judgement.reason;
    }
    Take(key);
}

bool KeyIntake::TakeDeviceComment(const std::string& line) {
    if (line.compare(0, DevicePrefix.size(), DevicePrefix) != 0) {
        return false;
    }
    SetDevice(line.substr(DevicePrefix.size()));
    return true;
}

std::string KeyIntake::Kinds() const {
    // A single kind adds no breakdown to the total; 3 of NECext and 1 of raw give " (3 NECext, 1
    // raw)".
    if (otherKinds.size() < 2) {
        return "";
    }
    std::string kinds;
    int named = 0;
    for (const OtherKind& other : otherKinds) {
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(other.count) + " " + other.kind;
        named += other.count;
    }
    if (named < otherCount) {
        kinds += ", " + std::to_string(otherCount - named) + " other";
    }
    return " (" + kinds + ")";
}

std::string KeyIntake::Counts() const {
    // With 4 keys of 12 bits, 1 of 20 and 2 foreign ones of a single kind the text is "4 keys of
    // 12 bits, 1 key of 20 bits and 2 keys of no Sony code".
    std::vector<std::string> parts;
    for (int index = 0; index < 3; ++index) {
        if (sonyCount[index] > 0) {
            parts.push_back(Keys(sonyCount[index]) + " of " + std::to_string(SonyLengths[index]) +
                            " bits");
        }
    }
    if (otherCount > 0) {
        parts.push_back(Keys(otherCount) + " of no Sony code" + Kinds());
    }
    std::string text;
    for (size_t index = 0; index < parts.size(); ++index) {
        text += (index == 0 ? "" : index + 1 == parts.size() ? " and " : ", ") + parts[index];
    }
    return text;
}

bool KeyIntake::Finish(int lastLine, SnyFile& file, std::string& error) {
    int lengths = 0;
    // Holds the last length found, which is the sole one when lengths is 1.
    int only = -1;
    for (int index = 0; index < 3; ++index) {
        if (sonyCount[index] > 0) {
            ++lengths;
            only = index;
        }
    }
    int taken = -1;
    if (choice.bitCount != 0) {
        // The choice has to be 12, 15 or 20 by now: for another length the index would be -1.
        taken = LengthIndex(choice.bitCount);
        if (sonyCount[taken] == 0) {
            error =
                path + ": no key is a Sony code of " + std::to_string(choice.bitCount) + " bits (" +
                (lengths + otherCount == 0 ? "no key in the file" : "the file holds " + Counts()) +
                ")";
            return false;
        }
    } else if (lengths + otherCount == 0) {
        error = path + ":" + std::to_string(lastLine) + ": no key in the file";
        return false;
    } else if (lengths == 0) {
        error = firstOther + (otherCount > 1 ? "; none of the file's " + Keys(otherCount) +
                                                   " is a Sony code" + Kinds()
                                             : "");
        return false;
    } else if (lengths > 1 || otherCount > 0) {
        // With a single Sony length beside foreign keys this is just one option, such as "--bits
        // 12"; with all three it reads "--bits 12, --bits 15 or --bits 20".
        std::string options;
        int named = 0;
        for (int index = 0; index < 3; ++index) {
            if (sonyCount[index] > 0) {
                ++named;
                options += std::string(named == 1         ? ""
                                       : named == lengths ? " or "
                                                          : ", ") +
                           "--bits " + std::to_string(SonyLengths[index]);
            }
        }
        error = path + ": " + Counts() + ": a .sny file holds Sony codes of one length; " +
                options + " imports the keys of that length";
        return false;
    } else {
        taken = only;
    }
    // sonyCount goes on after kept has stopped growing, so the error can give the full number.
    if (sonyCount[taken] > static_cast<int>(SnyKeyCapacity)) {
        error = path + ": " + Keys(sonyCount[taken]) + " of " + std::to_string(SonyLengths[taken]) +
                " bits, more than the " + std::to_string(SnyKeyCapacity) + " a key-code file holds";
        return false;
    }
    // Written only after the last refusal, so a failed import leaves the caller's file as it was.
    file = SnyFile();
    file.device = deviceSet ? device : DeviceOfFileName(path);
    file.bitCount = SonyLengths[taken];
    for (const KeptKey& key : kept[taken]) {
        // Noted here and not in Take, so that a refused file brings no notes about cut names.
        if (!key.longName.empty()) {
            note(path + ":" + std::to_string(key.line) + ": key '" + key.longName +
                 "' is cut to its first " + std::to_string(SnyKeyNameCapacity) + " characters, '" +
                 key.key.name + "', as the program reads names");
        }
        file.keys.push_back(key.key);
    }
    return true;
}

std::string DeviceComment(const std::string& device) {
    return DevicePrefix + device + "\n";
}

std::string DeviceOfFileName(const std::string& path) {
    std::string name = BaseName(path);
    // A file's name may hold any byte but '/' and NUL; as a device line it must stay one line.
    VisibleTextState state;
    std::string shown;
    for (char c : name) {
        AppendVisibleByte(state, true, static_cast<unsigned char>(c), shown);
    }
    return shown;
}

/*
 * Writes Sony keys as lines of a name, a colon and Pronto hex words, and reads such lines back as
 * durations for the intake. Both ways measure time in carrier periods, found from the frequency
 * word of the code itself. On import each line stands alone: a malformed one ends the import with
 * an error, while a code of another format is handed on with the reason it gives no light.
 */
#include "sny/pronto_hex.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sim_port/scene_text.h"
#include "sny/format_text.h"
#include "sny/sony_messages.h"
#include "sony/sony_timing.h"

namespace {

// Pronto's time base: a carrier period is the frequency word times this many microseconds.
constexpr double ProntoClockMicroseconds = 0.241246;
constexpr long LearnedFormat = 0x0000;

// Pads to four digits but does not cut, so the value must stay within FFFF to remain one Pronto
// word.
std::string ProntoWord(long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%04lX", value);
    return text;
}

// Why a key of this name would not come back from a Pronto file as it is; "" when it does.
std::string NameThatDoesNotComeBack(const std::string& name) {
    if (Trim(name) != name) {
        return "spaces at its start or end are taken off when it is read back";
    }
    if (name[0] == '#') {
        return "a line that starts with '#' is a comment there";
    }
    return "";
}

}  // namespace

bool ExportProntoHex(const SnyFile& file, const std::string&, ExportedText& exported,
                     std::string& error) {
    // All names are checked before any text is written, so a refusal leaves the exported text
    // untouched.
    for (size_t index = 0; index < file.keys.size(); ++index) {
        std::string why = NameThatDoesNotComeBack(file.keys[index].name);
        if (!why.empty()) {
            error = "key " + std::to_string(index + 1) + ", '" + file.keys[index].name +
                    "', cannot be named in a Pronto file: " + why + "; rename it";
            return false;
        }
    }
    long frequencyWord = std::lround(1e6 / (SonyCarrierHertz * ProntoClockMicroseconds));
    // Taken from the rounded word, not from the carrier, because a reader has only the word to go
    // by. A 40 kHz carrier gives 103.6, so the word is 104 (0068) and the period about 25.09 us.
    double period = static_cast<double>(frequencyWord) * ProntoClockMicroseconds;
    std::string& text = exported.text;
    text = "# Pronto hex, learned format, one Sony frame as the repeat sequence.\n" +
           DeviceComment(file.device);
    for (const SnyKey& key : file.keys) {
        std::vector<int64_t> durations = SonyMessageMicroseconds(key.bits, file.bitCount);
        // The silence up to the end of the frame closes the last pair; the count below is of pairs
        // of pulse and space, so the durations must be even in number.
        durations.push_back(SonyFrameRest(durations));
        std::string code = "0000 " + ProntoWord(frequencyWord) + " 0000 " +
                           ProntoWord(static_cast<long>(durations.size() / 2));
        for (int64_t duration : durations) {
            // With a period of 25.09 us, 600 us become 24 periods (0018) and read back as 602 us.
            code += " " + ProntoWord(std::lround(static_cast<double>(duration) / period));
        }
        text += key.name + ": " + code + "\n";
    }
    return true;
}

bool ImportProntoHex(TextLines& lines, KeyIntake& intake, std::string& error) {
    int unnamed = 0;
    std::string raw;
    while (lines.Next(raw)) {
        std::string line = Trim(raw);
        // TakeDeviceComment has to be asked first, or the test for '#' would drop the line before
        // it saw it.
        if (intake.TakeDeviceComment(line) || line.empty() || line[0] == '#') {
            continue;
        }
        FoundKey key;
        key.line = lines.LineNumber();
        // The last colon divides the line, so a name may hold colons itself; the hex words have
        // none.
        size_t colon = line.rfind(':');
        if (colon != std::string::npos) {
            key.name = Trim(line.substr(0, colon));
            line = Trim(line.substr(colon + 1));
        } else {
            key.name = "code " + std::to_string(++unnamed);
        }
        if (key.name.empty()) {
            error = lines.Where() + "a code without a name before its colon";
            return false;
        }
        std::vector<long> words;
        for (const std::string& word : Words(line)) {
            // Once a word has passed, strtol cannot fail and its value lies within 0 to FFFF.
            if (word.size() != 4 ||
                word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                error = lines.Where() + "Pronto hex is words of four hex digits, not " +
                        QuoteSceneValue(word);
                return false;
            }
            words.push_back(std::strtol(word.c_str(), nullptr, 16));
        }
        if (words.size() < 4) {
            error = lines.Where() + "a Pronto code starts with four words";
            return false;
        }
        if (words[0] != LearnedFormat) {
            key.kind = "Pronto format " + ProntoWord(words[0]);
            key.reason = "Pronto format " + ProntoWord(words[0]) + " is no learned code (0000)";
            intake.Take(key);
            continue;
        }
        size_t once = static_cast<size_t>(words[2]);
        size_t repeat = static_cast<size_t>(words[3]);
        // Counts of 0000 and 000D ask for 4 + 2 * 13 = 30 words. A frequency word of 0 is refused
        // because it would make every duration 0.
        if (words[1] == 0 || once + repeat == 0 || words.size() != 4 + 2 * (once + repeat)) {
            error = lines.Where() + "the word count does not match the code's pair counts (" +
                    std::to_string(once) + " + " + std::to_string(repeat) + ")";
            return false;
        }
        // The once sequence, then the repeat sequence once: what a remote sends for a short press.
        double period = static_cast<double>(words[1]) * ProntoClockMicroseconds;
        std::vector<int64_t> durations;
        for (size_t word = 4; word < words.size(); ++word) {
            durations.push_back(std::llround(static_cast<double>(words[word]) * period));
        }
        intake.TakeLight(key, durations, "Pronto light");
    }
    // The loop ends alike at the end of the text and at a failed read, so only this check tells
    // them apart. Keys found before a failure have already gone to the intake.
    if (lines.Failed()) {
        error = lines.Error();
        return false;
    }
    return true;
}

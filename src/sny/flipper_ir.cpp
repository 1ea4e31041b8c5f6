/*
 * Converts between key-code files and the Flipper's text format of "key: value" lines. The import
 * first demands the file type and version, then gathers the fields of one signal until the next
 * name line or the end of the file shows that it is complete. Only then is the signal checked and
 * handed to the intake, either as Sony bits or as raw durations. Malformed text stops the import
 * with file and line, while a well-formed signal that is no Sony code goes to the intake with a
 * reason.
 */
#include "sny/flipper_ir.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sim_port/scene_text.h"
#include "sny/format_text.h"
#include "sony/sony_notation.h"

namespace {

// Limit for one duration, 100 seconds; it also keeps the later cast to a signed number in range.
constexpr uint64_t LongestDurationMicroseconds = 100000000;

// One signal as read so far. A line number of 0 means that the field has not appeared; error
// messages then point to the name line instead.
struct FlipperSignal {
    std::string name, type, protocol, address, command, data;
    int line = 0, typeLine = 0, protocolLine = 0, addressLine = 0, commandLine = 0, dataLine = 0;
};

// Four hex bytes, least significant first.
bool ParseFlipperBytes(const std::string& value, uint32_t& number) {
    // "15 00 00 00" gives 0x15 and "5B 1A 00 00" gives 0x1A5B.
    std::vector<std::string> bytes = Words(value);
    if (bytes.size() != 4) {
        return false;
    }
    number = 0;
    for (size_t index = 0; index < 4; ++index) {
        const std::string& byte = bytes[index];
        // Exactly two hex digits are required, because strtoul alone would also take a sign, or
        // stop quietly at a wrong character.
        if (byte.size() != 2 || !std::isxdigit(static_cast<unsigned char>(byte[0])) ||
            !std::isxdigit(static_cast<unsigned char>(byte[1]))) {
            return false;
        }
        number |= static_cast<uint32_t>(std::strtoul(byte.c_str(), nullptr, 16)) << (8 * index);
    }
    return true;
}

// A signal is checked only after later lines may have been read, so the message needs the stored
// line number and not the reader's current one.
std::string At(const TextLines& lines, int line) {
    return lines.Path() + ":" + std::to_string(line) + ": ";
}

// False means malformed text and ends the import. A signal that is well formed but cannot be a
// Sony code returns true with kind and reason filled in and no bits, so that the rest of the file
// is still read.
bool FinishParsed(const TextLines& lines, const FlipperSignal& signal, FoundKey& key,
                  std::string& error) {
    int bitCount = SonyBitCountOfFlipperProtocol(signal.protocol.c_str());
    if (bitCount == 0) {
        key.kind = "protocol " + signal.protocol;
        key.reason = "protocol " + QuoteSceneValue(signal.protocol) +
                     " is no Sony code (SIRC, SIRC15, SIRC20)";
        return true;
    }
    uint32_t address = 0;
    uint32_t command = 0;
    if (!ParseFlipperBytes(signal.address, address)) {
        error = At(lines, signal.addressLine ? signal.addressLine : signal.line) +
                "address needs four hex bytes, as 01 00 00 00";
        return false;
    }
    if (!ParseFlipperBytes(signal.command, command)) {
        error = At(lines, signal.commandLine ? signal.commandLine : signal.line) +
                "command needs four hex bytes, as 15 00 00 00";
        return false;
    }
    SonyFields fields{};
    // The bytes can hold more than the protocol sends, so address and command must also fit the
    // field widths of this bit count.
    if (!SonyFieldsOfFlipper(bitCount, address, command, fields)) {
        // Flipper itself takes such a signal as invalid.
        key.kind = signal.protocol + " beyond its fields";
        key.reason = "address " + Hex(address, 2) + " or command " + Hex(command, 2) +
                     " holds more bits than " + signal.protocol + " carries";
        return true;
    }
    key.bitCount = bitCount;
    SonyBitsOfFields(fields, key.bits);
    return true;
}

// One word that is no number, or is above the limit, rejects the file before anything of this
// signal reaches the intake.
bool FinishRaw(const TextLines& lines, const FlipperSignal& signal, KeyIntake& intake,
               FoundKey& key, std::string& error) {
    std::vector<int64_t> durations;
    for (const std::string& word : Words(signal.data)) {
        uint64_t value = 0;
        if (!ParseNumber(word, value) || value > LongestDurationMicroseconds) {
            error = At(lines, signal.dataLine ? signal.dataLine : signal.line) +
                    "data needs durations in microseconds, not " + QuoteSceneValue(word);
            return false;
        }
        durations.push_back(static_cast<int64_t>(value));
    }
    intake.TakeLight(key, durations, "raw");
    return true;
}

// Runs once for each signal, when it is complete. The name is checked first, as both kinds of
// signal need one.
bool FinishSignal(const TextLines& lines, const FlipperSignal& signal, KeyIntake& intake,
                  std::string& error) {
    FoundKey key;
    key.name = signal.name;
    key.line = signal.line;
    if (signal.name.empty()) {
        error = At(lines, signal.line) + "a signal without a name";
        return false;
    }
    // The raw way returns at once because TakeLight already hands over the key; going on to Take
    // would enter it twice.
    if (signal.type == "raw") {
        return FinishRaw(lines, signal, intake, key, error);
    }
    // A signal without a type line fails here as well, since its type is still empty.
    if (signal.type != "parsed") {
        error = At(lines, signal.typeLine ? signal.typeLine : signal.line) + "type " +
                QuoteSceneValue(signal.type) + ": expected parsed or raw";
        return false;
    }
    if (!FinishParsed(lines, signal, key, error)) {
        return false;
    }
    intake.Take(key);
    return true;
}

}  // namespace

// The remote name and the error stay unused: the text written has no place for a remote's name,
// and no step here reports a failure.
bool ExportFlipperIr(const SnyFile& file, const std::string&, ExportedText& exported,
                     std::string&) {
    std::string& text = exported.text;
    text = "Filetype: IR signals file\nVersion: 1\n" + DeviceComment(file.device);
    for (const SnyKey& key : file.keys) {
        SonyFields fields = SonyFieldsOfBits(key.bits, file.bitCount);
        uint32_t address = SonyFlipperAddress(fields);
        char bytes[64];
        // The low address byte comes first, as ParseFlipperBytes reads it: 0x1A5B is written as
        // "5B 1A 00 00". The two lines take 42 characters and the terminator, well within the
        // buffer.
        std::snprintf(bytes, sizeof bytes, "address: %02X %02X 00 00\ncommand: %02X 00 00 00\n",
                      address & 0xFF, address >> 8, fields.command);
        text += "# \nname: " + key.name +
                "\ntype: parsed\nprotocol: " + SonyFlipperProtocol(file.bitCount) + "\n" + bytes;
    }
    return true;
}

bool ImportFlipperIr(TextLines& lines, KeyIntake& intake, std::string& error) {
    bool header = false;
    bool version = false;
    bool inSignal = false;
    FlipperSignal signal;
    std::string raw;
    while (lines.Next(raw)) {
        std::string line = Trim(raw);
        // The intake sees the line before comments are dropped, so that a device comment is not
        // lost with them.
        if (intake.TakeDeviceComment(line) || line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first colon separates, so a value may contain more of them.
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = lines.Where() + "expected key: value";
            return false;
        }
        std::string key = line.substr(0, colon);
        std::string value = Trim(line.substr(colon + 1));
        if (!header) {
            if (key != "Filetype" || (value != "IR signals file" && value != "IR library file")) {
                error = lines.Where() + "not a Flipper IR file (Filetype: IR signals file)";
                return false;
            }
            header = true;
            continue;
        }
        if (!version) {
            if (key != "Version" || value != "1") {
                error = lines.Where() + "expected Version: 1";
                return false;
            }
            version = true;
            continue;
        }
        int number = lines.LineNumber();
        if (key == "name") {
            // A new name is the only sign that the signal before it is complete.
            if (inSignal && !FinishSignal(lines, signal, intake, error)) {
                return false;
            }
            // Starts from empty fields, so that nothing of the previous signal carries over into
            // one that lacks a line.
            signal = FlipperSignal();
            // The name is all that follows "name: ", spaces included, as the export writes it.
            size_t start = raw.find(':') + 1;
            // Uses the untrimmed line and drops at most one space: with two spaces after the
            // colon, the second belongs to the name.
            signal.name = raw.substr(start + (start < raw.size() && raw[start] == ' ' ? 1 : 0));
            signal.line = number;
            inSignal = true;
            continue;
        }
        if (!inSignal) {
            error = lines.Where() + "expected name: before " + key;
            return false;
        }
        // The references point into the current signal, so a match below stores straight into it.
        // A field given twice keeps the last value and its line.
        const struct {
            const char* key;
            std::string& value;
            int& line;
        } fields[] = {{"type", signal.type, signal.typeLine},
                      {"protocol", signal.protocol, signal.protocolLine},
                      {"address", signal.address, signal.addressLine},
                      {"command", signal.command, signal.commandLine},
                      {"data", signal.data, signal.dataLine}};
        // These two are accepted, but their values are not used.
        bool known = key == "frequency" || key == "duty_cycle";
        for (const auto& field : fields) {
            if (key == field.key) {
                field.value = value;
                field.line = number;
                known = true;
            }
        }
        if (!known) {
            error = lines.Where() + "unknown field " + QuoteSceneValue(key);
            return false;
        }
    }
    // Next also ends the loop when reading fails. This check must come before the last signal is
    // finished, or a cut-off one could be taken as complete.
    if (lines.Failed()) {
        error = lines.Error();
        return false;
    }
    if (!version) {
        error = lines.Path() + ":" +
                std::to_string(lines.LineNumber() == 0 ? 1 : lines.LineNumber()) +
                ": not a Flipper IR file (Filetype: IR signals file, Version: 1)";
        return false;
    }
    // No name line follows the last signal, so it is finished here. A file with a valid header and
    // no signals succeeds.
    return !inSignal || FinishSignal(lines, signal, intake, error);
}

#include "sny/exchange_formats.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "sny/sony_messages.h"
#include "sony/sony_decoder.h"
#include "sony/sony_notation.h"

namespace {

// Pronto's time base: a carrier period is the frequency word times this many microseconds.
constexpr double ProntoClockMicroseconds = 0.241246;
constexpr int SonyCarrierHertz = 40000;

// How far a lircd.conf timing may be from Sony's: the program's decoder limit.
constexpr double LircToleranceMicroseconds = SonyDeviationLimit * SonyUnitSeconds * 1e6;

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string ProntoWord(long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%04lX", value);
    return text;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) {
        words.push_back(word);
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

// A whole number in C notation (0x for hex), all of the text; false otherwise.
bool ParseNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

std::string DeviceComment(const SnyFile& file) {
    return "# device: " + file.device + "\n";
}

// Whether a trimmed line holds nothing to read: blank, or a comment. The device line that sny's
// exports keep in a "# device: " comment goes to the file.
bool IsRemark(const std::string& line, SnyFile& file) {
    const std::string prefix = "# device: ";
    if (line.compare(0, prefix.size(), prefix) == 0) {
        file.device = line.substr(prefix.size());
    }
    return line.empty() || line[0] == '#';
}

// A key into the file, with the checks every import makes.
bool AddKey(SnyFile& file, const std::string& name, const BitPattern& bits, int bitCount,
            const std::string& where, std::string& error) {
    if (!file.keys.empty() && bitCount != file.bitCount) {
        error = where + std::to_string(bitCount) + " bits after keys of " +
                std::to_string(file.bitCount) + ": a .sny file holds codes of one length";
        return false;
    }
    if (file.keys.size() == SnyKeyCapacity) {
        error = where + "more than " + std::to_string(SnyKeyCapacity) + " keys";
        return false;
    }
    if (name.empty()) {
        error = where + "a key without a name";
        return false;
    }
    file.bitCount = bitCount;
    file.keys.push_back({name.substr(0, SnyKeyNameCapacity), bits});
    return true;
}

// A whole message (or several frames of one) as light: must be one Sony code.
bool DecodeLight(const std::vector<int64_t>& durations, const std::string& where,
                 SonyJudgement& judgement, std::string& error) {
    std::vector<SceneItem> items;
    for (size_t index = 0; index < durations.size(); ++index) {
        items.push_back({index % 2 == 0 ? SceneItemKind::Pulse : SceneItemKind::Space,
                         durations[index], "", 0});
    }
    std::vector<LightMessage> messages = CutMessages(items);
    if (messages.empty()) {
        error = where + "no light in the signal";
        return false;
    }
    for (size_t index = 0; index < messages.size(); ++index) {
        SonyJudgement frame = JudgeSonyMessage(messages[index].durations);
        if (!frame.isSony) {
            error = where + "not a Sony message: " + frame.reason;
            return false;
        }
        if (index > 0 && (frame.bitCount != judgement.bitCount ||
                          BitDigits(frame.bits, frame.bitCount) !=
                              BitDigits(judgement.bits, judgement.bitCount))) {
            error = where + "frames of different codes in one signal";
            return false;
        }
        judgement = frame;
    }
    return true;
}

}  // namespace

std::string PlainName(const std::string& name) {
    std::string plain;
    for (char c : name) {
        bool fine = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
        plain += fine ? c : '_';
    }
    return plain.empty() ? "remote" : plain;
}

std::string LinuxKeyName(const std::string& name) {
    // Key names of the example remotes and common ones, with the Linux key codes they mean.
    static const struct {
        const char* name;
        const char* key;
    } known[] = {
        {"power", "KEY_POWER"},
        {"volume up", "KEY_VOLUMEUP"},
        {"volume down", "KEY_VOLUMEDOWN"},
        {"mute", "KEY_MUTE"},
        {"muting", "KEY_MUTE"},
        {"channel up", "KEY_CHANNELUP"},
        {"channel down", "KEY_CHANNELDOWN"},
        {"play", "KEY_PLAY"},
        {"pause", "KEY_PAUSE"},
        {"stop", "KEY_STOP"},
        {"next", "KEY_NEXT"},
        {"previous", "KEY_PREVIOUS"},
        {"scan back", "KEY_REWIND"},
        {"scan forward", "KEY_FASTFORWARD"},
        {"eject", "KEY_EJECTCD"},
        {"up", "KEY_UP"},
        {"down", "KEY_DOWN"},
        {"left", "KEY_LEFT"},
        {"right", "KEY_RIGHT"},
        {"enter", "KEY_ENTER"},
        {"ok", "KEY_OK"},
        {"menu", "KEY_MENU"},
        {"top menu", "KEY_ROOT_MENU"},
        {"popup menu", "KEY_CONTEXT_MENU"},
        {"display", "KEY_INFO"},
        {"audio", "KEY_AUDIO"},
        {"subtitle", "KEY_SUBTITLE"},
        {"dvd", "KEY_DVD"},
        {"tv", "KEY_TV"},
        {"tuner", "KEY_TUNER"},
        {"sa-cd", "KEY_CD"},
    };
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto& entry : known) {
        if (lower == entry.name) {
            return entry.key;
        }
    }
    if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9') {
        return std::string("KEY_NUMERIC_") + lower;
    }
    return "";
}

std::string ExportLircd(const SnyFile& file, const std::string& remoteName) {
    int digits = (file.bitCount + 3) / 4;
    std::string text = "# " + file.device + "\n# Written by sny from a RODAZIRO key-code file.\n";
    text += "begin remote\n";
    text += "  name  " + PlainName(remoteName) + "\n";
    text += "  bits  " + std::to_string(file.bitCount) + "\n";
    text += "  flags SPACE_ENC|CONST_LENGTH\n";
    text += "  eps   30\n  aeps  100\n";
    text += "  header  2400  600\n  one     1200  600\n  zero     600  600\n";
    text += "  gap     45000\n  min_repeat 2\n  frequency 40000\n";
    text += "  begin codes\n";
    for (const SnyKey& key : file.keys) {
        text += "    " + PlainName(key.name) + "  " +
                Hex(SonyLircCode(key.bits, file.bitCount), digits) + "\n";
    }
    text += "  end codes\nend remote\n";
    return text;
}

std::string ExportFlipper(const SnyFile& file) {
    std::string text = "Filetype: IR signals file\nVersion: 1\n" + DeviceComment(file);
    for (const SnyKey& key : file.keys) {
        SonyFields fields = SonyFieldsOfBits(key.bits, file.bitCount);
        uint32_t address = SonyFlipperAddress(fields);
        char bytes[64];
        std::snprintf(bytes, sizeof bytes, "address: %02X %02X 00 00\ncommand: %02X 00 00 00\n",
                      address & 0xFF, address >> 8, fields.command);
        text += "# \nname: " + key.name +
                "\ntype: parsed\nprotocol: " + SonyFlipperProtocol(file.bitCount) + "\n" + bytes;
    }
    return text;
}

std::string ExportPronto(const SnyFile& file) {
    long frequencyWord = std::lround(1e6 / (SonyCarrierHertz * ProntoClockMicroseconds));
    double period = frequencyWord * ProntoClockMicroseconds;
    std::string text = "# Pronto hex, learned format, one Sony frame as the repeat sequence.\n" +
                       DeviceComment(file);
    for (const SnyKey& key : file.keys) {
        std::vector<int64_t> durations = SonyMessageMicroseconds(key.bits, file.bitCount);
        durations.push_back(SonyFrameRest(durations));
        std::string code = "0000 " + ProntoWord(frequencyWord) + " 0000 " +
                           ProntoWord(static_cast<long>(durations.size() / 2));
        for (int64_t duration : durations) {
            code += " " + ProntoWord(std::lround(duration / period));
        }
        text += key.name + ": " + code + "\n";
    }
    return text;
}

// Each key sent as the keypad sends a press, three frames on the 45 ms raster: Sony equipment
// commonly ignores a single frame. ir-ctl's --gap is the silence after each frame, so it is the
// rest of that key's 45 ms.
std::string ExportIrCtl(const SnyFile& file) {
    constexpr int FramesPerKey = 3;
    std::string text = "#!/bin/sh\n# " + file.device + ": one ir-ctl command a key, its " +
                       std::to_string(FramesPerKey) + " frames 45 ms apart.\n";
    for (const SnyKey& key : file.keys) {
        SonyFields fields = SonyFieldsOfBits(key.bits, file.bitCount);
        std::string scancode =
            std::string(SonyKernelProtocol(file.bitCount)) + ":" + Hex(SonyScancode(fields), 1);
        int64_t gap = SonyFrameRest(SonyMessageMicroseconds(key.bits, file.bitCount));
        text += "ir-ctl --gap " + std::to_string(gap);
        for (int frame = 0; frame < FramesPerKey; ++frame) {
            text += " -S " + scancode;
        }
        text += "  # " + key.name + "\n";
    }
    return text;
}

std::string ExportKeymap(const SnyFile& file, const std::string& remoteName) {
    std::string text = "# " + file.device +
                       "\n# ir-ctl -k THIS_FILE -K KEY_... sends a key as one frame, which Sony "
                       "equipment commonly\n# ignores; the commands of sny export --to irctl "
                       "send three.\n[[protocols]]\nname = \"" +
                       PlainName(remoteName) + "\"\nprotocol = \"sony\"\nvariant = \"" +
                       SonyKernelProtocol(file.bitCount) + "\"\n[protocols.scancodes]\n";
    for (const SnyKey& key : file.keys) {
        SonyFields fields = SonyFieldsOfBits(key.bits, file.bitCount);
        std::string scancode = Hex(SonyScancode(fields), 1);
        std::string linuxKey = LinuxKeyName(key.name);
        // A name that stands for no Linux key code stays a comment for the user to complete:
        // ir-keytable refuses key codes it does not know.
        text += linuxKey.empty() ? "# " + scancode + " = \"KEY_...\"  # " + key.name + "\n"
                                 : scancode + " = \"" + linuxKey + "\"\n";
    }
    return text;
}

bool ImportLircd(const std::string& path, const std::string& text, SnyFile& file,
                 std::string& error) {
    struct Remote {
        std::string name;
        uint64_t bits = 0, preBits = 0, pre = 0, postBits = 0, post = 0;
        int64_t header[2] = {0, 0}, one[2] = {0, 0}, zero[2] = {0, 0}, ptrail = 0;
        std::string flags;
        int bitCount = 0;
        int trailingBit = -1;  // irrecord's "bits N-1" with the last bit as ptrail
    };
    file = SnyFile();
    std::vector<std::string> lines = SplitLines(text);
    bool inRemote = false;
    bool inCodes = false;
    bool sawRemote = false;
    Remote remote;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string where = path + ":" + std::to_string(index + 1) + ": ";
        std::string line = lines[index].substr(0, lines[index].find('#'));
        std::vector<std::string> words = Words(line);
        if (words.empty()) {
            continue;
        }
        if (words[0] == "begin" && words.size() >= 2) {
            if (words[1] == "remote" && !inRemote) {
                inRemote = true;
                sawRemote = true;
                remote = Remote();
                continue;
            }
            if (words[1] == "codes" && inRemote && !inCodes) {
                bool sony = remote.flags.find("SPACE_ENC") != std::string::npos;
                auto near = [](const int64_t pair[2], int64_t mark, int64_t space) {
                    return std::fabs(static_cast<double>(pair[0] - mark)) <=
                               LircToleranceMicroseconds &&
                           std::fabs(static_cast<double>(pair[1] - space)) <=
                               LircToleranceMicroseconds;
                };
                if (!sony || !near(remote.header, 2400, 600) || !near(remote.one, 1200, 600) ||
                    !near(remote.zero, 600, 600)) {
                    error = where + "remote '" + remote.name +
                            "' is no Sony remote (Sony: flags SPACE_ENC, header 2400 600, one "
                            "1200 600, zero 600 600)";
                    return false;
                }
                uint64_t total = remote.preBits + remote.bits + remote.postBits;
                if (!IsSonyBitCount(static_cast<int>(total)) &&
                    IsSonyBitCount(static_cast<int>(total + 1)) && remote.ptrail != 0) {
                    // irrecord keeps a constant last bit as the trailing pulse.
                    int64_t mark = remote.ptrail;
                    remote.trailingBit = std::abs(mark - 1200) < std::abs(mark - 600) ? 1 : 0;
                    total += 1;
                }
                if (!IsSonyBitCount(static_cast<int>(total))) {
                    error = where + "remote '" + remote.name + "' has codes of " +
                            std::to_string(total) + " bits; a Sony code has 12, 15 or 20";
                    return false;
                }
                remote.bitCount = static_cast<int>(total);
                if (file.keys.empty()) {
                    file.device = remote.name;
                }
                inCodes = true;
                continue;
            }
            if (words[1] == "raw_codes") {
                error = where + "raw_codes are not read: only a remote's parsed Sony codes";
                return false;
            }
        }
        if (words[0] == "end" && words.size() >= 2) {
            if (words[1] == "codes" && inCodes) {
                inCodes = false;
                continue;
            }
            if (words[1] == "remote" && inRemote && !inCodes) {
                inRemote = false;
                continue;
            }
        }
        if (!inRemote) {
            error = where + "expected begin remote, not '" + words[0] + "'";
            return false;
        }
        if (inCodes) {
            uint64_t code = 0;
            if (words.size() < 2 || !ParseNumber(words[1], code)) {
                error = where + "expected a key name and its code";
                return false;
            }
            if (remote.bits < 64 && code >> remote.bits != 0) {
                error = where + "code " + words[1] + " has more than the remote's " +
                        std::to_string(remote.bits) + " bits";
                return false;
            }
            uint64_t whole = ((remote.pre << remote.bits | code) << remote.postBits) | remote.post;
            if (remote.trailingBit >= 0) {
                whole = whole << 1 | static_cast<uint64_t>(remote.trailingBit);
            }
            BitPattern bits{};
            if (!SonyBitsOfLircCode(static_cast<uint32_t>(whole), remote.bitCount, bits) ||
                whole >> remote.bitCount != 0) {
                error = where + "code " + words[1] + " does not fit " +
                        std::to_string(remote.bitCount) + " bits";
                return false;
            }
            if (!AddKey(file, words[0], bits, remote.bitCount, where, error)) {
                return false;
            }
            continue;
        }
        const std::string& key = words[0];
        auto number = [&](size_t at, int64_t& value) {
            uint64_t parsed = 0;
            if (at >= words.size() || !ParseNumber(words[at], parsed) || parsed > 100000000) {
                error = where + key + " needs a number, not '" +
                        (at < words.size() ? words[at] : "") + "'";
                return false;
            }
            value = static_cast<int64_t>(parsed);
            return true;
        };
        int64_t value = 0;
        if (key == "name") {
            remote.name = words.size() > 1 ? words[1] : "";
        } else if (key == "flags") {
            remote.flags = words.size() > 1 ? words[1] : "";
        } else if (key == "bits" || key == "pre_data_bits" || key == "post_data_bits") {
            if (!number(1, value) || value > 32) {
                error = where + key + " needs a number of bits up to 32";
                return false;
            }
            (key == "bits"            ? remote.bits
             : key == "pre_data_bits" ? remote.preBits
                                      : remote.postBits) = static_cast<uint64_t>(value);
        } else if (key == "pre_data" || key == "post_data") {
            uint64_t data = 0;
            if (words.size() < 2 || !ParseNumber(words[1], data)) {
                error = where + key + " needs a number";
                return false;
            }
            (key == "pre_data" ? remote.pre : remote.post) = data;
        } else if (key == "header" || key == "one" || key == "zero") {
            int64_t* pair = key == "header" ? remote.header
                            : key == "one"  ? remote.one
                                            : remote.zero;
            if (!number(1, pair[0]) || !number(2, pair[1])) {
                return false;
            }
        } else if (key == "ptrail") {
            if (!number(1, remote.ptrail)) {
                return false;
            }
        }
        // Other parameters (eps, gap, frequency, repeat ...) do not change the codes.
    }
    if (!sawRemote || inRemote) {
        error = path + ":" + std::to_string(lines.size()) + ": " +
                (sawRemote ? "the remote does not end (end remote)" : "no remote in the file");
        return false;
    }
    return true;
}

bool ImportFlipper(const std::string& path, const std::string& text, SnyFile& file,
                   std::string& error) {
    struct Signal {
        std::string name, type, protocol, address, command, data;
        size_t line = 0, typeLine = 0, protocolLine = 0, addressLine = 0, commandLine = 0,
               dataLine = 0;
    };
    file = SnyFile();
    std::vector<std::string> lines = SplitLines(text);
    auto parseBytes = [](const std::string& value, uint32_t& number) {
        std::vector<std::string> bytes = Words(value);
        if (bytes.size() != 4) {
            return false;
        }
        number = 0;
        for (size_t index = 0; index < 4; ++index) {
            const std::string& byte = bytes[index];
            if (byte.size() != 2 || !std::isxdigit(static_cast<unsigned char>(byte[0])) ||
                !std::isxdigit(static_cast<unsigned char>(byte[1]))) {
                return false;
            }
            number |= static_cast<uint32_t>(std::strtoul(byte.c_str(), nullptr, 16)) << (8 * index);
        }
        return true;
    };
    auto at = [&path](size_t line) { return path + ":" + std::to_string(line) + ": "; };
    auto finish = [&](const Signal& signal) {
        if (signal.type == "parsed") {
            int bitCount = SonyBitCountOfFlipperProtocol(signal.protocol.c_str());
            if (bitCount == 0) {
                error = at(signal.protocolLine) + "protocol '" + signal.protocol +
                        "' is no Sony code (SIRC, SIRC15, SIRC20)";
                return false;
            }
            uint32_t address = 0;
            uint32_t command = 0;
            if (!parseBytes(signal.address, address)) {
                error = at(signal.addressLine ? signal.addressLine : signal.line) +
                        "address needs four hex bytes, as 01 00 00 00";
                return false;
            }
            if (!parseBytes(signal.command, command)) {
                error = at(signal.commandLine ? signal.commandLine : signal.line) +
                        "command needs four hex bytes, as 15 00 00 00";
                return false;
            }
            SonyFields fields{};
            if (!SonyFieldsOfFlipper(bitCount, address, command, fields)) {
                error =
                    at(signal.addressLine) + "address or command too large for " + signal.protocol;
                return false;
            }
            BitPattern bits{};
            SonyBitsOfFields(fields, bits);
            return AddKey(file, signal.name, bits, bitCount, at(signal.line), error);
        }
        if (signal.type == "raw") {
            std::vector<int64_t> durations;
            for (const std::string& word : Words(signal.data)) {
                uint64_t value = 0;
                if (!ParseNumber(word, value) || value == 0 || value > 100000000) {
                    error = at(signal.dataLine) + "data needs durations in microseconds";
                    return false;
                }
                durations.push_back(static_cast<int64_t>(value));
            }
            SonyJudgement judgement{};
            if (!DecodeLight(durations, at(signal.dataLine ? signal.dataLine : signal.line),
                             judgement, error)) {
                return false;
            }
            return AddKey(file, signal.name, judgement.bits, judgement.bitCount, at(signal.line),
                          error);
        }
        error = at(signal.typeLine ? signal.typeLine : signal.line) + "type '" + signal.type +
                "': expected parsed or raw";
        return false;
    };
    bool header = false;
    bool version = false;
    bool inSignal = false;
    Signal signal;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string line = Trim(lines[index]);
        if (IsRemark(line, file)) {
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = at(index + 1) + "expected key: value";
            return false;
        }
        std::string key = line.substr(0, colon);
        std::string value = Trim(line.substr(colon + 1));
        if (!header) {
            if (key != "Filetype" || (value != "IR signals file" && value != "IR library file")) {
                error = at(index + 1) + "not a Flipper IR file (Filetype: IR signals file)";
                return false;
            }
            header = true;
            continue;
        }
        if (!version) {
            if (key != "Version" || value != "1") {
                error = at(index + 1) + "expected Version: 1";
                return false;
            }
            version = true;
            continue;
        }
        if (key == "name") {
            if (inSignal && !finish(signal)) {
                return false;
            }
            signal = Signal();
            signal.name = value;
            signal.line = index + 1;
            inSignal = true;
            continue;
        }
        if (!inSignal) {
            error = at(index + 1) + "expected name: before " + key;
            return false;
        }
        if (key == "type") {
            signal.type = value;
            signal.typeLine = index + 1;
        } else if (key == "protocol") {
            signal.protocol = value;
            signal.protocolLine = index + 1;
        } else if (key == "address") {
            signal.address = value;
            signal.addressLine = index + 1;
        } else if (key == "command") {
            signal.command = value;
            signal.commandLine = index + 1;
        } else if (key == "data") {
            signal.data = value;
            signal.dataLine = index + 1;
        } else if (key != "frequency" && key != "duty_cycle") {
            error = at(index + 1) + "unknown field '" + key + "'";
            return false;
        }
    }
    if (!version) {
        error = at(lines.size() + (lines.empty() ? 1 : 0)) +
                "not a Flipper IR file (Filetype: IR signals file, Version: 1)";
        return false;
    }
    if (inSignal && !finish(signal)) {
        return false;
    }
    if (file.device.empty()) {
        file.device = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole path
    }
    return true;
}

bool ImportPronto(const std::string& path, const std::string& text, SnyFile& file,
                  std::string& error) {
    file = SnyFile();
    std::vector<std::string> lines = SplitLines(text);
    int unnamed = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string where = path + ":" + std::to_string(index + 1) + ": ";
        std::string line = Trim(lines[index]);
        if (IsRemark(line, file)) {
            continue;
        }
        std::string name;
        size_t colon = line.rfind(':');
        if (colon != std::string::npos) {
            name = Trim(line.substr(0, colon));
            line = Trim(line.substr(colon + 1));
        } else {
            name = "code " + std::to_string(++unnamed);
        }
        std::vector<long> words;
        for (const std::string& word : Words(line)) {
            if (word.size() != 4 ||
                word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                error = where + "Pronto hex is words of four hex digits, not '" +
                        word.substr(0, 40) + "'";
                return false;
            }
            words.push_back(std::strtol(word.c_str(), nullptr, 16));
        }
        if (words.size() < 4) {
            error = where + "a Pronto code starts with four words";
            return false;
        }
        if (words[0] != 0) {
            error = where + "Pronto format " + ProntoWord(words[0]) + " is no learned code (0000)";
            return false;
        }
        size_t once = static_cast<size_t>(words[2]);
        size_t repeat = static_cast<size_t>(words[3]);
        if (words[1] == 0 || once + repeat == 0 || words.size() != 4 + 2 * (once + repeat)) {
            error = where + "the word count does not match the code's pair counts (" +
                    std::to_string(once) + " + " + std::to_string(repeat) + ")";
            return false;
        }
        double period = words[1] * ProntoClockMicroseconds;
        SonyJudgement code{};
        bool haveCode = false;
        size_t next = 4;
        for (size_t pairs : {once, repeat}) {
            if (pairs == 0) {
                continue;
            }
            std::vector<int64_t> durations;
            for (size_t word = 0; word < 2 * pairs; ++word) {
                durations.push_back(std::llround(words[next + word] * period));
            }
            next += 2 * pairs;
            durations.pop_back();  // the frame's closing space
            SonyJudgement judgement{};
            if (!DecodeLight(durations, where, judgement, error)) {
                return false;
            }
            if (haveCode && BitDigits(judgement.bits, judgement.bitCount) !=
                                BitDigits(code.bits, code.bitCount)) {
                error = where + "its once and repeat sequences are different codes";
                return false;
            }
            code = judgement;
            haveCode = true;
        }
        if (!AddKey(file, name, code.bits, code.bitCount, where, error)) {
            return false;
        }
    }
    if (file.keys.empty()) {
        error = path + ":" + std::to_string(lines.size()) + ": no Pronto code in the file";
        return false;
    }
    if (file.device.empty()) {
        file.device = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole path
    }
    return true;
}

bool ImportKeymap(const std::string& path, const std::string& text, SnyFile& file,
                  std::string& error) {
    file = SnyFile();
    std::vector<std::string> lines = SplitLines(text);
    int bitCount = 0;
    bool sony = false;
    bool inScancodes = false;
    auto quoted = [](const std::string& value, std::string& inner) {
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            return false;
        }
        inner = value.substr(1, value.size() - 2);
        return inner.find('"') == std::string::npos;
    };
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string where = path + ":" + std::to_string(index + 1) + ": ";
        std::string line = Trim(lines[index].substr(0, lines[index].find('#')));
        if (line.empty()) {
            continue;
        }
        if (line == "[[protocols]]") {
            if (sony) {
                error = where + "a second protocol: a .sny file holds one remote";
                return false;
            }
            inScancodes = false;
            continue;
        }
        if (line == "[protocols.scancodes]") {
            if (!sony || bitCount == 0) {
                error = where +
                        "scancodes before protocol = \"sony\" and its variant "
                        "(sony12, sony15 or sony20)";
                return false;
            }
            inScancodes = true;
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = where + "expected key = value";
            return false;
        }
        std::string key = Trim(line.substr(0, equals));
        std::string value;
        if (!quoted(Trim(line.substr(equals + 1)), value)) {
            error = where + "expected a value in double quotes";
            return false;
        }
        if (inScancodes) {
            uint64_t scancode = 0;
            SonyFields fields{};
            if (!ParseNumber(key, scancode) || scancode > 0xFFFFFFFF ||
                !SonyFieldsOfScancode(static_cast<uint32_t>(scancode), bitCount, fields)) {
                error = where + "scancode '" + key.substr(0, 40) + "' is no " +
                        SonyKernelProtocol(bitCount) + " code";
                return false;
            }
            BitPattern bits{};
            SonyBitsOfFields(fields, bits);
            if (!AddKey(file, value, bits, bitCount, where, error)) {
                return false;
            }
        } else if (key == "name") {
            file.device = value;
        } else if (key == "protocol") {
            if (value != "sony") {
                error = where + "protocol '" + value.substr(0, 40) + "' is no Sony code";
                return false;
            }
            sony = true;
        } else if (key == "variant") {
            bitCount = value == "sony12" ? 12 : value == "sony15" ? 15 : value == "sony20" ? 20 : 0;
            if (bitCount == 0) {
                error = where + "variant '" + value.substr(0, 40) +
                        "': expected sony12, sony15 or sony20";
                return false;
            }
        }
    }
    if (!sony) {
        error = path + ":" + std::to_string(lines.size()) + ": no Sony protocol in the keymap";
        return false;
    }
    return true;
}

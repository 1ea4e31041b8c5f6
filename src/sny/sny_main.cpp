// sny: RODAZIRO's key-code files and recordings in the notations of the other IR tools.

#include <sys/stat.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim_port/scene_text.h"
#include "sny/exchange_formats.h"
#include "sny/sny_files.h"
#include "sny/sony_messages.h"
#include "sony/sony_notation.h"

namespace {

constexpr int BadInputStatus = 1;
constexpr int BadCommandLineStatus = 2;

// The largest timing error a scene's remote makes: 8 % of the 2.4 ms header is a third of the
// decoder's limit of 0.4 units away from it, so every frame still decodes.
constexpr long MaxJitterPercent = 8;

// A file to import is a text of a few hundred kilobytes at most; more is no such file.
constexpr size_t MaxImportBytes = 16 * 1048576;

const char* const Usage =
    "usage: sny show FILE.sny\n"
    "       sny export --to lircd|flipper|pronto|irctl|keymap FILE.sny\n"
    "       sny import --from lircd|flipper|pronto|keymap FILE\n"
    "       sny decode [--irctl | --split FOLDER] FILE\n"
    "       sny scene [--frames N] [--pause MS] [--start MS] [--jitter PERCENT] FILE.sny KEY...\n"
    "       sny --help | --version\n";

const char* const Help =
    "RODAZIRO's Sony key-code files (.sny), recordings and scenes in the notations of other\n"
    "IR tools.\n\n"
    "  show      each key's bits, kernel scancode (as ir-ctl writes it), device and command,\n"
    "            LIRC code and Flipper fields\n"
    "  export    the keys as a lircd.conf remote, a Flipper .ir file, Pronto hex (learned\n"
    "            format, one code a key), ir-ctl commands or an ir-keytable keymap\n"
    "  import    a .sny from the Sony codes of a lircd.conf, Flipper .ir, Pronto file or\n"
    "            ir-keytable keymap (the key codes become the names);\n"
    "            anything that is no Sony code of 12, 15 or 20 bits is refused\n"
    "  decode    a recording, scene or ir-ctl/mode2 capture cut into messages (at spaces\n"
    "            longer than 3 ms), each judged as the program's Sony echo judges it;\n"
    "            --irctl writes each message as one line in ir-ctl's one-line form;\n"
    "            --split writes each into a file of its own in the FOLDER, one item a line,\n"
    "            as every ir-ctl --send takes it (at most 1024 edges and 500 ms each)\n"
    "  scene     a scene in which a remote presses these keys (named as in the file), for\n"
    "            the program's simulated receiver (RODAZIRO_SIM_RX); each press is --frames\n"
    "            frames (default 4) at 45 ms, --pause ms of silence after it (default 1000),\n"
    "            after --start ms of silence (default 1000); --jitter spreads every element\n"
    "            by up to that many percent, 8 at most (repeatably)\n\n"
    "Output goes to standard output. Exit status: 0 done, 1 bad input (the message names\n"
    "file:line), 2 bad command line.\n";

int CommandLineError(const std::string& text) {
    std::fprintf(stderr, "sny: %s\n%s", text.c_str(), Usage);
    return BadCommandLineStatus;
}

int InputError(const std::string& text) {
    std::fprintf(stderr, "sny: %s\n", text.c_str());
    return BadInputStatus;
}

int Emit(const std::string& text) {
    std::string error;
    return WriteStandardOutput(text, error) ? 0 : InputError(error);
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The file's name without folders and extension: what a remote is called in other tools.
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// One code in every notation, as show and decode write it.
std::string Notations(const BitPattern& bits, int bitCount) {
    SonyFields fields = SonyFieldsOfBits(bits, bitCount);
    std::string device = std::to_string(fields.device);
    if (bitCount == 20) {
        device += "." + std::to_string(fields.extended);
    }
    return Padded(BitDigits(bits, bitCount), 21) +
           Padded(std::string(SonyKernelProtocol(bitCount)) + ":" + Hex(SonyScancode(fields), 1),
                  17) +
           Padded(device, 8) + Padded(std::to_string(fields.command), 8) +
           Padded(Hex(SonyLircCode(bits, bitCount), (bitCount + 3) / 4), 9) +
           Padded(SonyFlipperProtocol(bitCount), 7) +
           Padded(Hex(SonyFlipperAddress(fields), 2), 7) + Hex(fields.command, 2);
}

const char* const NotationHeader =
    "bits                 scancode         device  command lirc     flipper address command";

int Show(const std::string& path) {
    SnyFile file;
    std::string error;
    if (!ReadSnyFile(path, file, error)) {
        return InputError(error);
    }
    std::string text = file.device + "\n" + Padded("key", 21) + NotationHeader + "\n";
    for (const SnyKey& key : file.keys) {
        text += Padded(key.name, 21) + Notations(key.bits, file.bitCount) + "\n";
    }
    return Emit(text);
}

int Export(const std::string& format, const std::string& path) {
    SnyFile file;
    std::string error;
    if (!ReadSnyFile(path, file, error)) {
        return InputError(error);
    }
    if (format == "lircd") {
        return Emit(ExportLircd(file, BaseName(path)));
    }
    if (format == "flipper") {
        return Emit(ExportFlipper(file));
    }
    if (format == "pronto") {
        return Emit(ExportPronto(file));
    }
    if (format == "irctl") {
        return Emit(ExportIrCtl(file));
    }
    return Emit(ExportKeymap(file, BaseName(path)));
}

int Import(const std::string& format, const std::string& path) {
    std::string text;
    std::string error;
    if (!ReadWholeTextFile(path, MaxImportBytes, text, error)) {
        return InputError(error);
    }
    SnyFile file;
    bool fine = format == "lircd"     ? ImportLircd(path, text, file, error)
                : format == "flipper" ? ImportFlipper(path, text, file, error)
                : format == "pronto"  ? ImportPronto(path, text, file, error)
                                      : ImportKeymap(path, text, file, error);
    if (!fine) {
        return InputError(error);
    }
    return Emit(FormatSnyFile(file));
}

bool ReadLight(const std::string& path, std::vector<SceneItem>& items, std::string& error) {
    auto never = [] { return false; };  // sny keeps the default signal actions
    return ReadSceneText(
        path, [&items](const SceneItem& item) { items.push_back(item); }, error, never);
}

// Each message in a file of its own, one item a line: the form every ir-ctl reads with --send
// (1.22 refuses its own one-line form there).
int Split(const std::string& path, const std::string& folder) {
    std::vector<SceneItem> items;
    std::string error;
    if (!ReadLight(path, items, error)) {
        return InputError(error);
    }
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return InputError("cannot make the folder '" + folder + "': " + std::strerror(errno));
    }
    int number = 0;
    int status = 0;
    for (const LightMessage& message : CutMessages(items)) {
        std::string refusal = IrCtlRefusal(message.durations);
        if (!refusal.empty()) {
            status = InputError(path + ":" + std::to_string(message.line) + ": the message is " +
                                refusal);
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/message-%03d.txt", ++number);
        std::string text;
        for (size_t index = 0; index < message.durations.size(); ++index) {
            text += (index % 2 == 0 ? "pulse " : "space ") +
                    std::to_string(message.durations[index]) + "\n";
        }
        std::string file = folder + name;
        FILE* stream = std::fopen(file.c_str(), "w");
        bool written =
            stream != nullptr && std::fwrite(text.data(), 1, text.size(), stream) == text.size();
        if (stream == nullptr || std::fclose(stream) != 0 || !written) {
            return InputError("cannot write '" + file + "': " + std::strerror(errno));
        }
    }
    return status;
}

int Decode(const std::string& path, bool irCtlLines) {
    std::vector<SceneItem> items;
    std::string error;
    if (!ReadLight(path, items, error)) {
        return InputError(error);
    }
    std::string text = irCtlLines ? "" : Padded("line", 8) + NotationHeader + "  deviation\n";
    std::string refusals;
    for (const LightMessage& message : CutMessages(items)) {
        std::string where = path + ":" + std::to_string(message.line);
        if (irCtlLines) {
            std::string refusal = IrCtlRefusal(message.durations);
            if (refusal.empty()) {
                text += IrCtlLine(message.durations) + "\n";
            } else {
                refusals += "sny: " + where + ": the message is " + refusal + "\n";
            }
            continue;
        }
        SonyJudgement judgement = JudgeSonyMessage(message.durations);
        if (judgement.isSony) {
            char deviation[16];
            std::snprintf(deviation, sizeof deviation, "%.2f", judgement.deviation);
            text += Padded(std::to_string(message.line), 8) +
                    Notations(judgement.bits, judgement.bitCount) + "    " + deviation + "\n";
        } else {
            text += Padded(std::to_string(message.line), 8) +
                    "not a Sony message: " + judgement.reason + "\n";
        }
    }
    int status = Emit(text);
    if (!refusals.empty()) {
        std::fputs(refusals.c_str(), stderr);
        return status != 0 ? status : BadInputStatus;
    }
    return status;
}

// A whole number from min to max, all of the text.
bool ParseOption(const std::string& text, long min, long max, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && *end == '\0' && value >= min && value <= max;
}

struct SceneOptions {
    long frames = 4;
    long pauseMilliseconds = 1000;
    long startMilliseconds = 1000;
    long jitterPercent = 0;
};

int Scene(const SceneOptions& options, const std::string& path,
          const std::vector<std::string>& keyNames) {
    SnyFile file;
    std::string error;
    if (!ReadSnyFile(path, file, error)) {
        return InputError(error);
    }
    // A fixed sequence, so that the same command makes the same scene.
    uint32_t state = 12345;
    auto spread = [&state, &options](int64_t microseconds) -> int64_t {
        if (options.jitterPercent == 0) {
            return microseconds;
        }
        state = state * 1103515245u + 12345u;
        double unit = static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 * 2.0 - 1.0;
        return std::llround(static_cast<double>(microseconds) *
                            (1.0 + unit * static_cast<double>(options.jitterPercent) / 100.0));
    };
    std::string command = "sny scene --frames " + std::to_string(options.frames) + " --pause " +
                          std::to_string(options.pauseMilliseconds) + " --start " +
                          std::to_string(options.startMilliseconds) + " --jitter " +
                          std::to_string(options.jitterPercent) + " " + BaseName(path) + ".sny";
    for (const std::string& name : keyNames) {
        command += " '" + name + "'";
    }
    std::string text =
        "# A remote of " + file.device + " presses keys; made by\n# " + command + "\n";
    text += "-" + std::to_string(options.startMilliseconds * 1000) + "\n";
    for (const std::string& name : keyNames) {
        const SnyKey* found = nullptr;
        for (const SnyKey& key : file.keys) {
            if (key.name == name) {
                found = &key;
                break;
            }
        }
        if (found == nullptr) {
            return InputError("no key '" + name + "' in " + path);
        }
        text += "# " + found->name + ": " + BitDigits(found->bits, file.bitCount) + "\n";
        for (long frame = 0; frame < options.frames; ++frame) {
            std::vector<int64_t> durations = SonyMessageMicroseconds(found->bits, file.bitCount);
            for (int64_t& duration : durations) {
                duration = spread(duration);
            }
            durations.push_back(SonyFrameRest(durations));
            std::string line = IrCtlLine(durations);
            text += line + "\n";
        }
        text += "-" + std::to_string(options.pauseMilliseconds * 1000) + "\n";
    }
    return Emit(text);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        return CommandLineError("no command");
    }
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::string text = std::string(Usage) + "\n" + Help;
            return Emit(text);
        }
        if (argument == "--version") {
            return Emit("sny (RODAZIRO) " SNY_VERSION "\n");
        }
    }
    std::string command = arguments[0];
    std::vector<std::string> operands;
    std::string format;
    bool irCtlLines = false;
    std::string splitFolder;
    SceneOptions scene;
    for (size_t index = 1; index < arguments.size(); ++index) {
        std::string argument = arguments[index];
        std::string value;
        size_t equals = argument.find('=');
        bool hasValue = argument.compare(0, 2, "--") == 0 && equals != std::string::npos;
        if (hasValue) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        auto takeValue = [&]() {
            if (hasValue) {
                return true;
            }
            if (index + 1 >= arguments.size()) {
                return false;
            }
            value = arguments[++index];
            return true;
        };
        bool known = true;
        if ((argument == "--to" && command == "export") ||
            (argument == "--from" && command == "import")) {
            if (!takeValue()) {
                return CommandLineError(argument + " needs a format");
            }
            format = value;
        } else if (argument == "--irctl" && command == "decode" && !hasValue) {
            irCtlLines = true;
        } else if (argument == "--split" && command == "decode") {
            if (!takeValue()) {
                return CommandLineError("--split needs a folder");
            }
            splitFolder = value;
        } else if (command == "scene" && (argument == "--frames" || argument == "--pause" ||
                                          argument == "--start" || argument == "--jitter")) {
            long number = 0;
            bool fine = takeValue();
            if (argument == "--frames") {
                fine = fine && ParseOption(value, 1, 100, number);
                scene.frames = number;
            } else if (argument == "--jitter") {
                fine = fine && ParseOption(value, 0, MaxJitterPercent, number);
                scene.jitterPercent = number;
            } else {
                fine = fine && ParseOption(value, 0, 100000, number);
                (argument == "--pause" ? scene.pauseMilliseconds : scene.startMilliseconds) =
                    number;
            }
            if (!fine) {
                return CommandLineError(argument + (argument == "--frames" ? " needs 1 to 100"
                                                    : argument == "--jitter"
                                                        ? " needs 0 to 8 (percent)"
                                                        : " needs 0 to 100000 (ms)"));
            }
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            known = false;
        } else {
            operands.push_back(arguments[index]);
        }
        if (!known) {
            return CommandLineError("unknown option '" + arguments[index] + "' for " + command);
        }
    }
    if (command == "show" || command == "decode") {
        if (operands.size() != 1) {
            return CommandLineError(command + " takes one file");
        }
        if (command == "show") {
            return Show(operands[0]);
        }
        return splitFolder.empty() ? Decode(operands[0], irCtlLines)
                                   : Split(operands[0], splitFolder);
    }
    if (command == "export" || command == "import") {
        bool exporting = command == "export";
        const std::vector<std::string> formats =
            exporting ? std::vector<std::string>{"lircd", "flipper", "pronto", "irctl", "keymap"}
                      : std::vector<std::string>{"lircd", "flipper", "pronto", "keymap"};
        bool knownFormat = false;
        std::string formatNames;
        for (const std::string& known : formats) {
            knownFormat = knownFormat || known == format;
            formatNames += (formatNames.empty() ? "" : " ") + known;
        }
        if (!knownFormat) {
            return CommandLineError(command + (exporting ? " --to " : " --from ") +
                                    (format.empty() ? "is missing" : "'" + format + "'") +
                                    " (one of: " + formatNames + ")");
        }
        if (operands.size() != 1) {
            return CommandLineError(command + " takes one file");
        }
        return exporting ? Export(format, operands[0]) : Import(format, operands[0]);
    }
    if (command == "scene") {
        if (operands.size() < 2) {
            return CommandLineError("scene takes a key-code file and at least one key");
        }
        return Scene(scene, operands[0],
                     std::vector<std::string>(operands.begin() + 1, operands.end()));
    }
    return CommandLineError("unknown command '" + command + "'");
}

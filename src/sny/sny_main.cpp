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
#include "sny/format_text.h"
#include "sny/key_intake.h"
#include "sny/sny_files.h"
#include "sny/sony_messages.h"
#include "sny/text_lines.h"
#include "sony/sony_notation.h"

namespace {

constexpr int BadInputStatus = 1;
constexpr int BadCommandLineStatus = 2;

// The largest timing error a scene's remote makes: 8 % of the 2.4 ms header is a third of the
// decoder's limit of 0.4 units away from it, so every frame still decodes.
constexpr long MaxJitterPercent = 8;

// The usage, its formats from the table of formats.
std::string Usage() {
    return "usage: sny show FILE.sny\n"
           "       sny export --to " +
           ExportFormatNames("|") +
           " FILE.sny\n"
           "       sny import --from " +
           ImportFormatNames("|") +
           " [--bits 12|15|20] [--remote NAME] FILE\n"
           "       sny decode [--irctl | --split FOLDER] FILE\n"
           "       sny scene [--frames N] [--pause MS] [--start MS] [--jitter PERCENT] FILE.sny "
           "KEY...\n"
           "       sny --help | --version\n";
}

std::string FormatList() {
    std::string list;
    for (size_t index = 0; index < ExchangeFormatCount; ++index) {
        const ExchangeFormat& format = ExchangeFormats[index];
        std::string name = format.name;
        name.resize(10, ' ');
        list += "            " + name + format.description +
                (format.importFile == nullptr ? " (export only)" : "") + "\n";
    }
    return list;
}

// The help, its formats from the table of formats.
std::string Help() {
    return std::string(
               "RODAZIRO's Sony key-code files (.sny), recordings and scenes in the notations of "
               "other\n"
               "IR tools.\n\n"
               "  show      each key's bits, kernel scancode (as ir-ctl writes it), device and "
               "command,\n"
               "            LIRC code and Flipper fields\n"
               "  export    the keys in one of these formats:\n") +
           FormatList() +
           std::string(
               "  import    a .sny from the keys of such a file that are Sony codes, each judged "
               "by the\n"
               "            light the file describes; a file whose keys are not all Sony codes of "
               "one\n"
               "            length is refused, counting them: --bits takes the keys of that length "
               "and\n"
               "            names the others; --remote chooses one remote of a lircd.conf of "
               "several\n"
               "  decode    a recording, scene or ir-ctl/mode2 capture cut into messages (at "
               "spaces\n"
               "            longer than 3 ms), each judged as the program's Sony echo judges it;\n"
               "            --irctl writes each message as one line in ir-ctl's one-line form;\n"
               "            --split writes each into a file of its own in the FOLDER, one item a "
               "line,\n"
               "            as every ir-ctl --send takes it (at most 1024 edges and 500 ms each)\n"
               "  scene     a scene in which a remote presses these keys (named as in the file), "
               "for\n"
               "            the program's simulated receiver (RODAZIRO_SIM_RX); each press is "
               "--frames\n"
               "            frames (default 4) at 45 ms, --pause ms of silence after it (default "
               "1000),\n"
               "            after --start ms of silence (default 1000); --jitter spreads every "
               "element\n"
               "            by up to that many percent, 8 at most (repeatably)\n\n"
               "Output goes to standard output. Exit status: 0 done, 1 bad input (the message "
               "names\n"
               "file:line), 2 bad command line.\n");
}

int CommandLineError(const std::string& text) {
    std::fprintf(stderr, "sny: %s\n%s", text.c_str(), Usage().c_str());
    return BadCommandLineStatus;
}

void Note(const std::string& text) {
    std::fprintf(stderr, "sny: %s\n", text.c_str());
}

int InputError(const std::string& text) {
    std::fprintf(stderr, "sny: %s\n", text.c_str());
    return BadInputStatus;
}

int Emit(const std::string& text) {
    std::string error;
    return WriteStandardOutput(text, error) ? 0 : InputError(error);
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

int Export(const ExchangeFormat& format, const std::string& path) {
    SnyFile file;
    std::string error;
    if (!ReadSnyFile(path, file, error)) {
        return InputError(error);
    }
    ExportedText exported;
    if (!format.exportFile(file, BaseName(path), exported, error)) {
        return InputError(path + ": " + error);
    }
    for (const std::string& note : exported.notes) {
        Note(path + ": " + note);
    }
    return Emit(exported.text);
}

int Import(const ExchangeFormat& format, const ImportChoice& choice, const std::string& path) {
    TextLines lines;
    std::string error;
    if (!lines.OpenFile(path, error)) {
        return InputError(error);
    }
    KeyIntake intake(path, choice, Note);
    SnyFile file;
    if (!format.importFile(lines, intake, error) ||
        !intake.Finish(lines.LineNumber(), file, error)) {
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
            return Emit(Usage() + "\n" + Help());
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
    ImportChoice choice;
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
        } else if (argument == "--bits" && command == "import") {
            long bits = 0;
            if (!takeValue() || !ParseOption(value, 12, 20, bits) ||
                (bits != 12 && bits != 15 && bits != 20)) {
                return CommandLineError("--bits needs 12, 15 or 20");
            }
            choice.bitCount = static_cast<int>(bits);
        } else if (argument == "--remote" && command == "import") {
            if (!takeValue() || value.empty()) {
                return CommandLineError("--remote needs the name of a remote");
            }
            choice.remoteName = value;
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
        const ExchangeFormat* chosen =
            exporting ? FindExportFormat(format) : FindImportFormat(format);
        if (chosen == nullptr) {
            return CommandLineError(
                command + (exporting ? " --to " : " --from ") +
                (format.empty() ? "is missing" : "'" + format + "'") +
                " (one of: " + (exporting ? ExportFormatNames(" ") : ImportFormatNames(" ")) + ")");
        }
        if (!choice.remoteName.empty() && !chosen->holdsRemotes) {
            return CommandLineError(std::string("--remote: a ") + chosen->name +
                                    " file holds one remote");
        }
        if (operands.size() != 1) {
            return CommandLineError(command + " takes one file");
        }
        return exporting ? Export(*chosen, operands[0]) : Import(*chosen, choice, operands[0]);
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

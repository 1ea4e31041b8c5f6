// sny: RODAZIRO's key-code files and recordings in the notations of the other IR tools.

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/project_version.h"
#include "platform/ground/visible_text.h"
#include "platform/sim_port/scene_text.h"
#include "sny/device_listing.h"
#include "sny/exchange_formats.h"
#include "sny/format_text.h"
#include "sny/key_intake.h"
#include "sny/send_keys.h"
#include "sny/sny_files.h"
#include "sny/sony_messages.h"
#include "sny/split_folder.h"
#include "sny/text_lines.h"
#include "sony/sony_notation.h"

namespace {

constexpr int BadInputStatus = 1;
constexpr int BadCommandLineStatus = 2;
// A closed pipe on standard output ends sny quietly with the status the program gives it.
constexpr int ClosedPipeStatus = 128 + SIGPIPE;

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
           "       sny send [--port N] [--level L] [--count N] [--verbose] FILE.sny KEY...\n"
           "       sny devices\n"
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
               "            as every ir-ctl --send takes it (at most 1024 edges and 500 ms each); "
               "the\n"
               "            FOLDER is new, empty or one of an earlier split, whose files go first\n"
               "  scene     a scene in which a remote presses these keys (named as in the file), "
               "for\n"
               "            the program's simulated receiver (RODAZIRO_SIM_RX); each press is "
               "--frames\n"
               "            frames (default 4) at 45 ms, --pause ms of silence after it (default "
               "1000),\n"
               "            after --start ms of silence (default 1000); --jitter spreads every "
               "element\n"
               "            by up to that many percent, 8 at most (repeatably)\n"
               "  send      these keys (named as in the file, or as the lircd export names "
               "them), in\n"
               "            order, each as the program's keypad sends a key press: --count "
               "frames\n"
               "            (default 3) at 45 ms, through COM --port (default 1) at output "
               "--level\n"
               "            (default 1), with the program's RODAZIRO_* settings (the simulated "
               "port\n"
               "            unless RODAZIRO_COMn names a device); --verbose names each frame "
               "on\n"
               "            standard error, as RODAZIRO_VERBOSE=1 does; nothing on standard "
               "output\n"
               "  devices   the kernel IR devices (/dev/lirc*) with their drivers, what each "
               "can do\n"
               "            and the kernel's decoders, for RODAZIRO_COM1=/dev/lircN\n\n"
               "Output goes to standard output. Exit status: 0 done, 1 bad input (the message "
               "names\n"
               "file:line; for send also a port that cannot be opened or fails; for devices "
               "none\n"
               "found), 2 bad command line (for send also a key the file does not hold: "
               "nothing is\n"
               "sent), 141 standard output a pipe nobody reads.\n");
}

// Text that came from a file or the command line, as a terminal is to show it (^[ for Escape,
// \x9b for a C1 control), and the columns it takes there. utf8: whether UTF-8 sequences stay.
std::string Visible(const std::string& text, bool utf8, size_t* columns = nullptr) {
    VisibleTextState state;
    std::string shown;
    size_t width = 0;
    for (char byte : text) {
        width += static_cast<size_t>(
            AppendVisibleByte(state, utf8, static_cast<unsigned char>(byte), shown));
    }
    if (columns != nullptr) {
        *columns = width;
    }
    return shown;
}

int CommandLineError(const std::string& text) {
    WriteMessage(text);
    std::fputs(Usage().c_str(), stderr);
    return BadCommandLineStatus;
}

int InputError(const std::string& text) {
    WriteMessage(text);
    return BadInputStatus;
}

// As the program ends for a console that fails: quietly on a closed pipe, otherwise with 1 and
// one line saying why.
int Emit(const std::string& text) {
    int error = WriteStandardOutput(text);
    if (error == 0) {
        return 0;
    }
    if (error == EPIPE) {
        return ClosedPipeStatus;
    }
    return InputError(std::string("cannot write standard output: ") + std::strerror(error));
}

std::string Padded(const std::string& text, size_t width, size_t columns) {
    return columns >= width ? text + " " : text + std::string(width - columns, ' ');
}

std::string Padded(const std::string& text, size_t width) {
    return Padded(text, width, text.size());
}

// A name from a file in its visible form, padded by the columns it takes.
std::string PaddedName(const std::string& name, size_t width) {
    size_t columns = 0;
    std::string shown = Visible(name, LocaleIsUtf8(), &columns);
    return Padded(shown, width, columns);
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
    std::string text = VisibleText(file.device.data(), file.device.size()) + "\n" +
                       Padded("key", 21) + NotationHeader + "\n";
    for (const SnyKey& key : file.keys) {
        text += PaddedName(key.name, 21) + Notations(key.bits, file.bitCount) + "\n";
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
        WriteMessage(path + ": " + note);
    }
    return Emit(exported.text);
}

int Import(const ExchangeFormat& format, const ImportChoice& choice, const std::string& path) {
    TextLines lines;
    std::string error;
    if (!lines.OpenFile(path, error)) {
        return InputError(error);
    }
    KeyIntake intake(path, choice, WriteMessage);
    SnyFile file;
    if (!format.importFile(lines, intake, error) ||
        !intake.Finish(lines.LineNumber(), file, error)) {
        return InputError(error);
    }
    // The one place a .sny is written: only what the program reads back as these keys.
    std::string sny;
    std::string reason;
    if (!FormatSnyFile(file, sny, reason)) {
        return InputError(path + ": nothing written: " + reason);
    }
    return Emit(sny);
}

// Hands each message of the light in the file to `take` as soon as the light after it shows it
// complete, so that light of any length, from a pipe that never ends too, takes little memory;
// `afterPiece`, when given, after each piece of the file that was read whole. Each returns 0 to go
// on or the status to stop with. Returns 0, that status, or BadInputStatus after the file's error
// (the messages before it taken).
int ForEachMessage(const std::string& path, const std::function<int(const LightMessage&)>& take,
                   const std::function<int()>& afterPiece = nullptr) {
    auto never = [] { return false; };  // sny keeps the default signal actions
    SceneTextStream stream;
    std::string error;
    if (!stream.Open(path, error, never)) {
        return InputError(error);
    }
    MessageCutter cutter;
    LightMessage message;
    int status = 0;
    auto cut = [&](const SceneItem& item) {
        if (status == 0 && cutter.Take(item, message)) {
            status = take(message);
        }
    };
    bool ended = false;
    while (!ended) {
        bool fine = stream.ReadMore(cut, error, never, ended);
        if (status == 0 && fine && afterPiece) {
            status = afterPiece();
        }
        if (status != 0) {
            return status;
        }
        if (!fine) {
            return InputError(error);
        }
    }
    status = cutter.End(message) ? take(message) : 0;
    return status == 0 && afterPiece ? afterPiece() : status;
}

// Each message in a file of its own, one item a line: the form every ir-ctl reads with --send
// (1.22 refuses its own one-line form there). A file is only ever created new, never written
// through a link planted in the folder.
int Split(const std::string& path, const std::string& folder) {
    SplitFolder split;
    std::string error;
    // The folder is made ready once the light has been read up to its first message, so that a
    // file that cannot be read leaves an earlier split as it was.
    auto ready = [&] { return split.folder >= 0 || OpenSplitFolder(folder, split, error); };
    int number = 0;
    bool refused = false;
    int status = ForEachMessage(path, [&](const LightMessage& message) {
        if (!ready()) {
            return InputError(error);
        }
        std::string refusal = IrCtlRefusal(message);
        if (!refusal.empty()) {
            refused = true;
            WriteMessage(path + ":" + std::to_string(message.line) + ": the message is " + refusal);
            return 0;
        }
        std::string text;
        for (size_t index = 0; index < message.durations.size(); ++index) {
            text += (index % 2 == 0 ? "pulse " : "space ") +
                    std::to_string(message.durations[index]) + "\n";
        }
        return WriteSplitFile(split, SplitFileName(++number), text, error) ? 0 : InputError(error);
    });
    if (status == 0 && !ready()) {
        status = InputError(error);
    }
    CloseSplitFolder(split);
    return status != 0 ? status : refused ? BadInputStatus : 0;
}

int Decode(const std::string& path, bool irCtlLines) {
    std::string text = irCtlLines ? "" : Padded("line", 8) + NotationHeader + "  deviation\n";
    auto emitText = [&text] {
        int status = Emit(text);
        text.clear();
        return status;
    };
    bool refused = false;
    bool decoded = false;
    int status = ForEachMessage(
        path,
        [&](const LightMessage& message) {
            decoded = true;
            std::string where = path + ":" + std::to_string(message.line);
            if (irCtlLines) {
                std::string refusal = IrCtlRefusal(message);
                if (!refusal.empty()) {
                    // What came before is out first, so that the message stands where it belongs.
                    refused = true;
                    int written = emitText();
                    WriteMessage(where + ": the message is " + refusal);
                    return written;
                }
                text += IrCtlLine(message.durations) + "\n";
                return 0;
            }
            SonyJudgement judgement = JudgeLightMessage(message);
            text += Padded(std::to_string(message.line), 8);
            if (judgement.isSony) {
                char deviation[16];
                std::snprintf(deviation, sizeof deviation, "%.2f", judgement.deviation);
                text += Notations(judgement.bits, judgement.bitCount) + "    " + deviation + "\n";
            } else {
                text += "not a Sony message: " + judgement.reason + "\n";
            }
            return 0;
        },
        emitText);
    if (status == BadInputStatus && decoded) {
        // What was decoded before a bad line still goes out.
        int written = emitText();
        status = written != 0 ? written : status;
    }
    return status != 0 ? status : refused ? BadInputStatus : 0;
}

// A whole number from min to max, all of the text.
bool ParseOption(const std::string& text, long min, long max, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && *end == '\0' && value >= min && value <= max;
}

// The numbers the options give, each command taking its own.
struct OptionNumbers {
    long frames = 4;  // scene
    long pauseMilliseconds = 1000;
    long startMilliseconds = 1000;
    long jitterPercent = 0;
    long port = 1;  // send
    long level = 1;
    long count = 3;
};

// A word as a shell reads it back: as it is when it holds only characters a shell takes
// literally; in single quotes otherwise; and where it holds a control character, in $'...' with
// that character as an octal escape, so that the word never ends the line it stands on.
std::string ShellWord(const std::string& word) {
    const char* const literal = "%+,-./:=@_";
    bool plain = !word.empty();
    bool controls = false;
    VisibleTextState state;
    for (char byte : word) {
        unsigned char code = static_cast<unsigned char>(byte);
        plain = plain && code != 0 && (std::isalnum(code) != 0 || std::strchr(literal, code));
        std::string shown;
        AppendVisibleByte(state, true, code, shown);
        controls = controls || shown != std::string(1, byte);
    }
    if (plain) {
        return word;
    }
    if (!controls) {
        std::string quoted = "'";
        for (char byte : word) {
            quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
        }
        return quoted + "'";
    }
    std::string quoted = "$'";
    state = VisibleTextState{};
    for (char byte : word) {
        unsigned char code = static_cast<unsigned char>(byte);
        std::string shown;
        AppendVisibleByte(state, true, code, shown);
        if (byte == '\\' || byte == '\'') {
            quoted += std::string("\\") + byte;
        } else if (shown != std::string(1, byte)) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", code);
            quoted += octal;
        } else {
            quoted += byte;
        }
    }
    return quoted + "'";
}

// The silence of a scene: none for 0 ms, which the readers take as no space at all.
std::string SilenceLine(long milliseconds) {
    return milliseconds == 0 ? "" : "-" + std::to_string(milliseconds * 1000) + "\n";
}

int Scene(const OptionNumbers& options, const std::string& path,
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
                          std::to_string(options.jitterPercent) + " " +
                          ShellWord(BaseName(path) + ".sny");
    for (const std::string& name : keyNames) {
        command += " " + ShellWord(name);
    }
    // The comments show names from the file as a terminal would, whatever the locale: a name
    // never ends a comment line.
    std::string text = "# A remote of " + Visible(file.device, true) +
                       " presses keys; made by\n# " + command + "\n";
    text += SilenceLine(options.startMilliseconds);
    for (const std::string& name : keyNames) {
        const SnyKey* found = nullptr;
        for (const SnyKey& key : file.keys) {
            if (key.name == name) {
                found = &key;
                break;
            }
        }
        if (found == nullptr) {
            return InputError("no key " + QuoteSceneValue(name) + " in " + path);
        }
        text +=
            "# " + Visible(found->name, true) + ": " + BitDigits(found->bits, file.bitCount) + "\n";
        for (long frame = 0; frame < options.frames; ++frame) {
            std::vector<int64_t> durations = SonyMessageMicroseconds(found->bits, file.bitCount);
            for (int64_t& duration : durations) {
                duration = spread(duration);
            }
            durations.push_back(SonyFrameRest(durations));
            std::string line = IrCtlLine(durations);
            text += line + "\n";
        }
        text += SilenceLine(options.pauseMilliseconds);
    }
    return Emit(text);
}

// The command line, as getopt_long reads it: options anywhere among the operands, "--" ends
// them, "--split=DIR" or "--split DIR", unambiguous abbreviations.
enum OptionCode : int {
    HelpOption = 'h',
    VersionOption = 0x100,
    ToOption,
    FromOption,
    BitsOption,
    RemoteOption,
    IrCtlOption,
    SplitOption,
    FramesOption,
    PauseOption,
    StartOption,
    JitterOption,
    PortOption,
    LevelOption,
    CountOption,
    VerboseOption,
};

// A number's range and where it goes.
struct NumberValue {
    long OptionNumbers::*field;  // nullptr for a value that is no number
    long min;
    long max;
};

struct OptionRow {
    const char* command;  // nullptr: every command
    option longOption;
    const char* wanted;  // what its value must be; of a number, the unit after its range
    NumberValue number;
};

// clang-format off
const OptionRow OptionRows[] = {
    {nullptr,  {"help",    no_argument,       nullptr, HelpOption},    "",           {}},
    {nullptr,  {"version", no_argument,       nullptr, VersionOption}, "",           {}},
    {"export", {"to",      required_argument, nullptr, ToOption},      "a format",   {}},
    {"import", {"from",    required_argument, nullptr, FromOption},    "a format",   {}},
    {"import", {"bits",    required_argument, nullptr, BitsOption},    "12, 15 or 20", {}},
    {"import", {"remote",  required_argument, nullptr, RemoteOption},  "a remote's name", {}},
    {"decode", {"irctl",   no_argument,       nullptr, IrCtlOption},   "",           {}},
    {"decode", {"split",   required_argument, nullptr, SplitOption},   "a folder",   {}},
    {"scene",  {"frames",  required_argument, nullptr, FramesOption},  "",
     {&OptionNumbers::frames, 1, 100}},
    {"scene",  {"pause",   required_argument, nullptr, PauseOption},   " (ms)",
     {&OptionNumbers::pauseMilliseconds, 0, 100000}},
    {"scene",  {"start",   required_argument, nullptr, StartOption},   " (ms)",
     {&OptionNumbers::startMilliseconds, 0, 100000}},
    {"scene",  {"jitter",  required_argument, nullptr, JitterOption},  " (percent)",
     {&OptionNumbers::jitterPercent, 0, MaxJitterPercent}},
    {"send",   {"port",    required_argument, nullptr, PortOption},    "",
     {&OptionNumbers::port, 1, 4}},
    {"send",   {"level",   required_argument, nullptr, LevelOption},   "",
     {&OptionNumbers::level, 0, 3}},
    {"send",   {"count",   required_argument, nullptr, CountOption},   " (frames)",
     {&OptionNumbers::count, 1, 100}},
    {"send",   {"verbose", no_argument,       nullptr, VerboseOption}, "",           {}},
};
// clang-format on

std::string Wanted(const OptionRow& row) {
    if (row.number.field == nullptr) {
        return row.wanted;
    }
    return std::to_string(row.number.min) + " to " + std::to_string(row.number.max) + row.wanted;
}

const char* const Commands[] = {"show", "export", "import", "decode", "scene", "send", "devices"};

struct CommandLine {
    std::string command;
    std::vector<std::string> operands;
    std::string format;
    bool irCtlLines = false;
    bool split = false;
    std::string splitFolder;
    OptionNumbers numbers;
    bool verbose = false;
    ImportChoice choice;
    bool help = false;
    bool version = false;
};

const OptionRow* RowOf(int code) {
    for (const OptionRow& row : OptionRows) {
        if (row.longOption.val == code) {
            return &row;
        }
    }
    return nullptr;
}

// Fills `line` from the arguments after the command; "" or what is wrong.
std::string ParseOptions(int argc, char** argv, CommandLine& line) {
    std::vector<option> options;
    for (const OptionRow& row : OptionRows) {
        if (row.command == nullptr || line.command == row.command) {
            options.push_back(row.longOption);
        }
    }
    options.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;  // sny says what is wrong in its own words, the value cut to a readable size
    int code = 0;
    while ((code = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1) {
        const OptionRow* row = RowOf(code == '?' || code == ':' ? optopt : code);
        std::string name = row != nullptr ? std::string("--") + row->longOption.name : "";
        std::string value = optarg != nullptr ? optarg : "";
        if (code == '?') {
            std::string given = row == nullptr && optopt != 0
                                    ? std::string("-") + static_cast<char>(optopt)
                                    : argv[optind - 1];
            return row != nullptr && row->longOption.has_arg == no_argument
                       ? name + " takes no value, not " + QuoteSceneValue(given)
                       : "unknown option " + QuoteSceneValue(given) + " for " + line.command;
        }
        if (code == ':') {
            return name + " needs " + Wanted(*row);
        }
        bool fine = true;
        if (row->number.field != nullptr) {
            long number = 0;
            fine = ParseOption(value, row->number.min, row->number.max, number);
            line.numbers.*row->number.field = number;
        }
        switch (code) {
            case HelpOption:
                line.help = true;
                break;
            case VersionOption:
                line.version = true;
                break;
            case ToOption:
            case FromOption:
                line.format = value;
                break;
            case BitsOption:
                line.choice.bitCount = value == "12"   ? 12
                                       : value == "15" ? 15
                                       : value == "20" ? 20
                                                       : 0;
                fine = line.choice.bitCount != 0;
                break;
            case RemoteOption:
                line.choice.remoteName = value;
                fine = !value.empty();
                break;
            case IrCtlOption:
                line.irCtlLines = true;
                break;
            case VerboseOption:
                line.verbose = true;
                break;
            case SplitOption:
                line.split = true;
                line.splitFolder = value;
                fine = !value.empty();
                break;
            default:
                break;
        }
        if (!fine) {
            return name + " needs " + Wanted(*row) + ", not " + QuoteSceneValue(value);
        }
    }
    for (int index = optind; index < argc; ++index) {
        line.operands.push_back(argv[index]);
    }
    if (line.irCtlLines && line.split) {
        return "--irctl and --split do not go together";
    }
    return "";
}

// A standard stream that the caller closed would be taken by the next file opened, and messages
// would land in a split's files: as in the program, /dev/null takes its place.
void OpenClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free descriptor is this one, the lower ones being open already.
            open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    // A closed pipe shows as EPIPE where standard output is written.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        return CommandLineError("no command");
    }
    CommandLine line;
    line.command = argv[1];
    if (line.command == "--help" || line.command == "-h") {
        line.help = true;
    } else if (line.command == "--version") {
        line.version = true;
    } else {
        bool known = false;
        for (const char* command : Commands) {
            known = known || line.command == command;
        }
        if (!known) {
            return CommandLineError("unknown command " + QuoteSceneValue(line.command));
        }
        // The command stands where getopt_long expects the program's name.
        std::string error = ParseOptions(argc - 1, argv + 1, line);
        if (!error.empty()) {
            return CommandLineError(error);
        }
    }
    if (line.help) {
        return Emit(Usage() + "\n" + Help());
    }
    if (line.version) {
        return Emit(std::string("sny (RODAZIRO) ") + ProjectVersion + "\n");
    }
    const std::vector<std::string>& operands = line.operands;
    const std::string& command = line.command;
    if (command == "show" || command == "decode") {
        if (operands.size() != 1) {
            return CommandLineError(command + " takes one file");
        }
        if (command == "show") {
            return Show(operands[0]);
        }
        return line.split ? Split(operands[0], line.splitFolder)
                          : Decode(operands[0], line.irCtlLines);
    }
    if (command == "export" || command == "import") {
        bool exporting = command == "export";
        const ExchangeFormat* chosen =
            exporting ? FindExportFormat(line.format) : FindImportFormat(line.format);
        if (chosen == nullptr) {
            return CommandLineError(
                command + (exporting ? " --to " : " --from ") +
                (line.format.empty() ? "is missing" : QuoteSceneValue(line.format)) +
                " (one of: " + (exporting ? ExportFormatNames(" ") : ImportFormatNames(" ")) + ")");
        }
        if (!line.choice.remoteName.empty() && !chosen->holdsRemotes) {
            return CommandLineError(std::string("--remote: a ") + chosen->name +
                                    " file holds one remote");
        }
        if (operands.size() != 1) {
            return CommandLineError(command + " takes one file");
        }
        return exporting ? Export(*chosen, operands[0]) : Import(*chosen, line.choice, operands[0]);
    }
    if (command == "devices") {
        if (!operands.empty()) {
            return CommandLineError("devices takes no file");
        }
        std::string listing = KernelIrDeviceListing();
        if (listing.empty()) {
            return InputError(
                "no kernel IR devices: no IR driver is loaded (lsmod | grep -e ir -e rc), or "
                "none is plugged in");
        }
        return Emit(listing);
    }
    if (operands.size() < 2) {
        return CommandLineError(command + " takes a key-code file and at least one key");
    }
    std::vector<std::string> keyNames(operands.begin() + 1, operands.end());
    if (command == "send") {
        SendRequest request{static_cast<int>(line.numbers.port),
                            static_cast<int>(line.numbers.level),
                            static_cast<int>(line.numbers.count), line.verbose};
        return SendKeys(request, operands[0], keyNames, argc, argv);
    }
    return Scene(line.numbers, operands[0], keyNames);
}

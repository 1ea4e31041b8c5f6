/*
 * Fills a DaemonOptions from the arguments through glibc's getopt_long, or stops at the first
 * fault with a sentence about it. Each option stores its value at once and, if the value is unfit,
 * notes what was wanted; one check after the switch turns that note into the error, so every bad
 * value is refused in the same form. The arguments left over are the files to serve, and there
 * must be at least one unless help or the version was asked for. When false is returned the
 * options may be half filled and are not to be used.
 */
#include "daemon/command_line.h"

#include <getopt.h>
#include <cstdlib>

#include "platform/sim_port/scene_text.h"

namespace {

enum OptionCode {
    // The codes start far above any character, so none can equal the 'h', ':' or '?' that
    // getopt_long may return.
    SocketOption = 1000,
    PortOption,
    LevelOption,
    ReceiverLevelOption,
    PermissionOption,
    NoReceiveOption,
    VerboseOption,
    HelpOption,
    VersionOption,
};

// A whole number in this base, all of the text, from min to max.
bool ParseNumber(const std::string& text, int base, long min, long max, long& value) {
    // Nine digits at most keep strtol from overflowing even a 32-bit long: 999999999 is below
    // 2147483647.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    const char* digits = base == 8 ? "01234567" : "0123456789";
    // strtol alone would skip leading blanks, take a sign and stop at the first stray character;
    // this check refuses " 3", "+3" and "3x", and in base 8 also "0680".
    if (text.find_first_not_of(digits) != std::string::npos) {
        return false;
    }
    value = std::strtol(text.c_str(), nullptr, base);
    return value >= min && value <= max;
}

// The row of nulls ends the table for getopt_long, which is not told its length. The null flag
// pointers make it return each option's code.
const option Options[] = {
    {"socket", required_argument, nullptr, SocketOption},
    {"port", required_argument, nullptr, PortOption},
    {"level", required_argument, nullptr, LevelOption},
    {"receiver-level", required_argument, nullptr, ReceiverLevelOption},
    {"permission", required_argument, nullptr, PermissionOption},
    {"no-receive", no_argument, nullptr, NoReceiveOption},
    {"verbose", no_argument, nullptr, VerboseOption},
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

// Gives "" for codes without a long name, such as 'h' and '?'; the cases for those do not use the
// name.
const char* OptionName(int code) {
    for (const option& each : Options) {
        if (each.val == code) {
            return each.name;
        }
    }
    return "";
}

}  // namespace

bool ParseDaemonCommandLine(int argc, char** argv, DaemonOptions& options, std::string& error) {
    options = DaemonOptions{};
    opterr = 0;  // what is wrong is said in rodazirod's words
    optind = 0;  // glibc begins its scan anew, as for a first call
    int code = 0;
    // The leading ':' in the short options makes a missing value come back as ':' with the
    // option's code in optopt, so the message can name the option. The name is looked up by code,
    // so a shortened --verb is still called --verbose.
    while ((code = getopt_long(argc, argv, ":h", Options, nullptr)) != -1) {
        std::string value = optarg != nullptr ? optarg : "";
        std::string name = std::string("--") + OptionName(code == ':' ? optopt : code);
        long number = 0;
        const char* wanted = nullptr;
        switch (code) {
            case SocketOption:
                options.socketPath = value;
                // An empty path is refused because an empty socketPath stands for the default.
                wanted = value.empty() ? "a path" : nullptr;
                break;
            case PortOption:
                wanted = ParseNumber(value, 10, 1, 4, number) ? nullptr : "1 to 4";
                // Stored before the verdict is acted on: the number is 0 if the text was no
                // number, and may be out of range, but the check below then returns false.
                options.port = static_cast<int>(number);
                break;
            case LevelOption:
                wanted = ParseNumber(value, 10, 0, 3, number) ? nullptr : "0 to 3";
                options.level = static_cast<int>(number);
                break;
            case ReceiverLevelOption:
                wanted = ParseNumber(value, 10, 0, 1, number) ? nullptr : "0 or 1";
                options.receiverLevel = static_cast<int>(number);
                break;
            case PermissionOption:
                // Read as octal: 0660 becomes 432. The limit 0777 (511) keeps out the set-id and
                // sticky bits, so 1777 is refused.
                wanted =
                    ParseNumber(value, 8, 0, 0777, number) ? nullptr : "an octal mode such as 0660";
                options.permission = static_cast<mode_t>(number);
                break;
            case NoReceiveOption:
                options.receive = false;
                break;
            case VerboseOption:
                options.verbose = true;
                break;
            case 'h':
            case HelpOption:
                options.help = true;
                break;
            case VersionOption:
                options.version = true;
                break;
            case ':':
                error = name + " needs a value";
                return false;
            default:
                error = "unknown option " + QuoteSceneValue(argv[optind - 1]);
                return false;
        }
        // Still null when the value was fit or the option takes none.
        if (wanted != nullptr) {
            error = name + " needs " + wanted + ", not " + QuoteSceneValue(value);
            return false;
        }
    }
    // glibc normally moves the other arguments behind the options as it scans, so files may stand
    // before or between options and are all found from optind on.
    for (int index = optind; index < argc; ++index) {
        options.files.push_back(argv[index]);
    }
    if (options.files.empty() && !options.help && !options.version) {
        error = "no key-code file or folder to serve";
        return false;
    }
    return true;
}

std::string DaemonUsage() {
    return "usage: rodazirod [--socket PATH] [--port N] [--level L] [--receiver-level 0|1]\n"
           "                 [--permission MODE] [--no-receive] [--verbose] FILE.sny|DIR...\n"
           "       rodazirod --help | --version\n";
}

// The ranges and defaults in this text repeat those of the parser and of DaemonOptions; a change
// to either has to be made here by hand.
std::string DaemonHelp() {
    return "Serves the IR circuit or kernel IR device behind COM N on a Unix socket in the "
           "protocol of\n"
           "lircd(8), so that irsend, irw, irexec and every LIRC client work with it. Each "
           "key-code\n"
           "file (a folder: every *.sny in it) is a remote named by its file name without .sny, "
           "its\n"
           "keys named as sny export --to lircd names them.\n\n"
           "  --socket PATH         the socket (default $XDG_RUNTIME_DIR/rodaziro/lircd)\n"
           "  --port N              COM1 to COM4 (default 1), as RODAZIRO_COMn sets them up\n"
           "  --level L             the transmitter's output level 0 to 3 (default 1)\n"
           "  --receiver-level 0|1  the receiver's level while light falls on it (default 1)\n"
           "  --permission MODE     the socket's mode (default 0666, as lircd's)\n"
           "  --no-receive          send only: no listening between transmissions\n"
           "  --verbose             each frame sent and each client cut off on standard error\n\n"
           "SIGTERM and SIGINT end it after the frame in progress, SIGHUP reads the files again.\n"
           "Exit status: 0 after SIGTERM or SIGINT, 1 when a file does not load, the socket "
           "cannot be\n"
           "had or the port fails, 2 for a bad command line.\n";
}

#pragma once

// rodazirod's command line:
//   rodazirod [--socket PATH] [--port N] [--level L] [--receiver-level 0|1] [--permission MODE]
//             [--no-receive] [--verbose] FILE.sny|DIR...
// and --help, --version.

#include <sys/types.h>
#include <string>
#include <vector>

struct DaemonOptions {
    std::string socketPath;  // empty: the default, $XDG_RUNTIME_DIR/rodaziro/lircd
    int port = 1;            // COM1 to COM4
    int level = 1;           // the transmitter's output level, 0 to 3
    int receiverLevel = 1;   // the level CTS has while light falls on the receiver
    mode_t permission = 0666;
    bool receive = true;
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;  // key-code files and folders of them
};

// False, with what is wrong, for a command line that is none of the above.
bool ParseDaemonCommandLine(int argc, char** argv, DaemonOptions& options, std::string& error);

std::string DaemonUsage();
std::string DaemonHelp();

#pragma once

// sny send: keys of a key-code file sent by their names, each as the keypad sends a key press,
// through the program's platform and logic.

#include <string>
#include <vector>

#include "platform/platform.h"

struct SendRequest {
    int port = 1;   // COM1 to COM4
    int level = 1;  // the transmitter's output level, 0 to 3
    int count = 3;  // frames a key
    bool verbose = false;
};

// The status when the file does not load (1), a name is not in it or the environment is bad (2):
// nothing is sent then. Otherwise the platform starts and the program ends here, with 0 when
// every frame went out and 1 when the port could not be opened or failed while sending.
int SendKeys(const SendRequest& request, const std::string& path,
             const std::vector<std::string>& keyNames, int argc, char** argv);

// The platform started for a tool that sends keys without a dialogue (sny send, rodazirod): the
// options that ReadPlatformOptions read from the RODAZIRO_* environment, no keyboard and the
// terminal left alone, the tool's name before its lines on standard error, and the files it
// reads, which the recording may not be. False, with the reason, for a bad scene.
bool StartToolPlatform(PlatformOptions options, const std::string& programName, bool verbose,
                       const std::vector<std::string>& inputFiles, int argc, char** argv,
                       std::string& error);

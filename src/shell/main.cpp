#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/project_version.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "shell/shell.h"

namespace {

const char* const Usage =
    "usage: rodaziro                              the set-up questions, then the menu\n"
    "   or: rodaziro <com> <level> <filename.sny>  the remote keypad of that file\n"
    "   or: rodaziro --help | --version\n"
    "       <com> port: 1,2,3,4\n"
    "       output active <level>: 0=low 1=high 2,3=LED\n"
    "\n"
    "What stands behind each port (the simulated IR port, a serial port, a kernel IR device)\n"
    "and the simulation come from RODAZIRO_* environment variables; rodaziro(1) lists them.\n"
    "To send keys by name from a script: sny send FILE.sny KEY... (sny(1)).\n";

// The status after the answer: as for a console that fails, 141 for a closed pipe, otherwise 1
// and why.
int Answer(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) {
        return ExitSuccess;
    }
    int error = errno;
    if (error == EPIPE) {
        return 128 + SIGPIPE;
    }
    std::fprintf(stderr, "rodaziro: cannot write standard output: %s\n", std::strerror(error));
    return ExitFileError;
}

}  // namespace

int main(int argc, char** argv) {
    // The two questions every user asks first; any other single argument is a parameter error.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return Answer(Usage);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return Answer(std::string("rodaziro ") + ProjectVersion + "\n");
    }
    PlatformOptions options;
    std::string error;
    bool read = ReadPlatformOptions(options, error);
    if (argc == 4) {
        options.inputFiles.push_back(argv[3]);  // the key-code file of the command-line start
    }
    if (!read || !StartPlatform(options, argc, argv, error)) {
        ReportProblem(error.c_str());
        return ExitParameterError;
    }
    EndProgram(RunProgram());
}

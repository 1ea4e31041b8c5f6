#include <string>

#include "platform/platform.h"
#include "platform/program.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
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

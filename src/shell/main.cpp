#include <string>

#include "platform/platform.h"
#include "platform/program.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    PlatformOptions options;
    std::string error;
    if (!ReadPlatformOptions(options, error) || !StartPlatform(options, argc, argv, error)) {
        ReportProblem(error.c_str());
        return ExitParameterError;
    }
    EndProgram(RunProgram());
}

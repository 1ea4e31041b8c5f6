#include "support/program_run.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sim_session.h"

ProgramResult RunRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                          const Environment& environment) {
    TempDir scratch;
    std::string inputPath = scratch.Write("stdin", input);
    std::string outPath = scratch.Path("stdout");
    std::string errPath = scratch.Path("stderr");

    pid_t child = fork();
    if (child == 0) {
        int in = open(inputPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const char* name : {"RODAZIRO_COM1", "RODAZIRO_COM2", "RODAZIRO_COM3",
                                 "RODAZIRO_COM4", "RODAZIRO_SIM_RX", "RODAZIRO_SIM_RX_LEVEL",
                                 "RODAZIRO_SIM_TX", "RODAZIRO_SIM_TX_LEVEL",
                                 "RODAZIRO_SIM_ACCESS_NS"}) {
            unsetenv(name);
        }
        setenv("RODAZIRO_CLOCK", "fast", 1);
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        std::string program = RODAZIRO_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProgramResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

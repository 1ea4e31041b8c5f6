/*
 * Runs a command in a forked child whose standard input, output and error are scratch files, so it
 * can fill both outputs without waiting for a reader, and the parent reads them once the child has
 * ended.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include "support/program_run.h"
#include "support/sim_session.h"

ToolResult RunTool(const std::vector<std::string>& command, const std::string& folder,
                   const std::string& input,
                   const std::vector<std::pair<std::string, std::string>>& environment) {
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
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        PrepareProgramEnvironment(environment);  // rodaziro on the fast clock, if it is run
        // execvp takes pointers to non-const characters, so argv points into these copies, which
        // must outlive the call.
        std::vector<std::string> copies = command;
        std::vector<char*> argv;
        for (std::string& word : copies) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; _exit keeps the child from running the exit handlers and
        // flushing the buffers it inherited.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by signal 9 gives 137.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            ReadWholeFile(outPath), ReadWholeFile(errPath)};
}

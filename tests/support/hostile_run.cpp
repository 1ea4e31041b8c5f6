#include "support/hostile_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <gtest/gtest.h>

#include "support/sim_session.h"

namespace {

constexpr auto RunPatience = std::chrono::seconds(30);

// Reads both pipes until both are closed or the time is up; false when the time ran out.
bool ReadUntilClosed(pollfd (&requests)[2], std::string* (&texts)[2]) {
    auto until = std::chrono::steady_clock::now() + RunPatience;
    while (requests[0].fd >= 0 || requests[1].fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        int ready = poll(requests, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        for (int index = 0; index < 2; ++index) {
            if (requests[index].fd < 0 || requests[index].revents == 0) {
                continue;
            }
            char chunk[4096];
            ssize_t count = read(requests[index].fd, chunk, sizeof chunk);
            if (count <= 0) {
                close(requests[index].fd);
                requests[index].fd = -1;
            } else {
                texts[index]->append(chunk, static_cast<size_t>(count));
            }
        }
    }
    return true;
}

bool ReadBoth(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd requests[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* texts[2] = {&out, &err};
    bool ended = ReadUntilClosed(requests, texts);
    for (const pollfd& request : requests) {
        if (request.fd >= 0) {
            close(request.fd);
        }
    }
    return ended;
}

}  // namespace

ProgramResult RunRodaziroIn(const RunCircumstances& circumstances,
                            const std::vector<std::string>& arguments, const std::string& input,
                            const Environment& environment) {
    TempDir scratch;
    std::string inputPath = scratch.Write("stdin", input);
    ProgramResult result{-1, "", ""};
    int outPipe[2];
    int errPipe[2];
    int inPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) {
        ADD_FAILURE() << "no pipes";
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        int in = circumstances.inputPiped ? inPipe[0] : open(inputPath.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {in, outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) {
            if (fd > 2) {
                close(fd);
            }
        }
        if (circumstances.inputClosed) {
            close(0);
        }
        if (circumstances.outputClosed) {
            close(1);
        }
        if (circumstances.errorClosed) {
            close(2);
        }
        if (circumstances.fileSizeLimit >= 0) {
            rlimit limit{static_cast<rlim_t>(circumstances.fileSizeLimit),
                         static_cast<rlim_t>(circumstances.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Ignored across exec: a write past the limit fails with EFBIG, as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
        }
        PrepareProgramEnvironment(environment);
        ExecRodaziro(arguments);
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    signal(SIGPIPE, SIG_IGN);  // a program that ended early must not take the test with it
    if (circumstances.inputPiped &&
        write(inPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ADD_FAILURE() << "the input did not reach the program";
    }
    close(inPipe[1]);
    if (!ReadBoth(outPipe[0], errPipe[0], result.out, result.err)) {
        ADD_FAILURE() << "the program did not end";
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

/*
 * Runs the program with chosen standard streams closed, piped or limited, and collects its output
 * and errors through two pipes. RunRodaziroIn makes the pipes and the input file, hands the
 * child's ends to LaunchProgram and closes its own copies of them, so that the pipes can end with
 * the program. ReadBoth then drains both pipes before the child is waited for, and a timeout there
 * is what gets the child killed.
 */
#include "support/hostile_run.h"

#include <fcntl.h>
#include <poll.h>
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
    // One deadline for the whole run: each poll gets only what is left of it, so a program that
    // keeps writing cannot stretch it.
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
            // poll ignores a negative descriptor and sets its revents to 0, so a finished pipe is
            // passed over while the other is still read.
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

// Both pipes are read together, because a program blocked on a full error pipe would never come to
// the end of its output. Both descriptors are closed here, after a timeout too, and what was read
// until then stays in the texts.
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
    ProgramResult result{-1, "", ""};
    int outPipe[2];
    int errPipe[2];
    int inPipe[2];
    // Close on exec: the program holds only its own ends.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(inPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return result;
    }
    int inputFile = open(scratch.Write("stdin", input).c_str(), O_RDONLY | O_CLOEXEC);
    ProgramLaunch launch;
    launch.command = RodaziroCommand(arguments);
    launch.environment = environment;
    // A closed input takes precedence over a piped one.
    launch.in = circumstances.inputClosed ? -1 : circumstances.inputPiped ? inPipe[0] : inputFile;
    launch.out = circumstances.outputClosed ? -1 : outPipe[1];
    launch.err = circumstances.errorClosed ? -1 : errPipe[1];
    launch.fileSizeLimit = circumstances.fileSizeLimit;
    pid_t child = LaunchProgram(launch);
    close(inputFile);
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    signal(SIGPIPE, SIG_IGN);  // a program that ended early must not take the test with it
    if (circumstances.inputPiped &&
        write(inPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ADD_FAILURE() << "the input did not reach the program";
    }
    // Ends the input: a reader sees the end of a pipe only when no write end is left open.
    close(inPipe[1]);
    if (!ReadBoth(outPipe[0], errPipe[0], result.out, result.err)) {
        ADD_FAILURE() << "the program did not end";
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A program ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

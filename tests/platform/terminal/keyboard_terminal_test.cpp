// The keyboard on a terminal (a pseudo-terminal here): the terminal's key sequences become the
// PC's keys, cursor and function keys as 0 and their scan code.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "support/sim_session.h"

namespace {

constexpr int PatienceMilliseconds = 10000;

struct KeyCase {
    const char* name;
    const char* sequence;
    std::vector<int> keys;
};

const KeyCase KeyCases[] = {
    {"up", "\x1b[A", {0, 72}},
    {"down", "\x1b[B", {0, 80}},
    {"right", "\x1b[C", {0, 77}},
    {"left", "\x1b[D", {0, 75}},
    {"up, application mode", "\x1bOA", {0, 72}},
    {"home", "\x1b[H", {0, 71}},
    {"home, vt", "\x1b[1~", {0, 71}},
    {"end", "\x1b[F", {0, 79}},
    {"end, vt", "\x1b[4~", {0, 79}},
    {"page up", "\x1b[5~", {0, 73}},
    {"page down", "\x1b[6~", {0, 81}},
    {"insert", "\x1b[2~", {0, 82}},
    {"delete", "\x1b[3~", {0, 83}},
    {"f1", "\x1bOP", {0, 59}},
    {"f4", "\x1bOS", {0, 62}},
    {"f1, linux console", "\x1b[[A", {0, 59}},
    {"f5", "\x1b[15~", {0, 63}},
    {"f6", "\x1b[17~", {0, 64}},
    {"f10", "\x1b[21~", {0, 68}},
    {"ctrl-up, modified", "\x1b[1;5A", {0, 72}},
    {"backspace", "\x7f", {8}},
    {"ctrl-h", "\b", {8}},
    {"enter", "\r", {13}},
    {"letter", "a", {'a'}},
    {"escape", "\x1b", {27}},  // alone, and last, so that nothing follows it
};

// Runs the keyboard in a child process whose standard input is the terminal; returns the keys it
// read, as many as the cases give.
std::vector<int> KeysReadFromTerminal(const std::string& typed, size_t count) {
    int master = -1;
    int slave = -1;
    int results[2];
    int ready[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(results) != 0 ||
        pipe(ready) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(slave, 0);
        PlatformOptions options = TestOptions();
        options.useInputText = false;  // the keys come from standard input, the terminal
        std::string error;
        static char name[] = "rodaziro";
        static char* arguments[] = {name, nullptr};
        StartPlatform(options, 1, arguments, error);
        // Only now, in raw mode, may the keys come: cooked, the terminal would change them.
        char go = 1;
        (void)!write(ready[1], &go, 1);
        for (size_t index = 0; index < count; ++index) {
            unsigned char key = static_cast<unsigned char>(ReadKey());
            (void)!write(results[1], &key, 1);
        }
        StopPlatform();
        _exit(0);
    }
    close(results[1]);
    close(ready[1]);
    char go = 0;
    EXPECT_EQ(read(ready[0], &go, 1), 1);
    EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::vector<int> keys;
    unsigned char key = 0;
    pollfd request{results[0], POLLIN, 0};
    while (keys.size() < count && poll(&request, 1, PatienceMilliseconds) == 1 &&
           read(results[0], &key, 1) == 1) {
        keys.push_back(key);
    }
    if (keys.size() < count) {
        kill(child, SIGKILL);  // a key went missing, and the child waits for it
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(results[0]);
    close(ready[0]);
    close(master);
    close(slave);
    return keys;
}

TEST(KeyboardTerminal, KeySequencesBecomePcKeys) {
    std::string typed;
    std::vector<int> expected;
    for (const KeyCase& c : KeyCases) {
        typed += c.sequence;
        expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    }
    std::vector<int> keys = KeysReadFromTerminal(typed, expected.size());
    ASSERT_EQ(keys.size(), expected.size());
    size_t position = 0;
    for (const KeyCase& c : KeyCases) {
        std::vector<int> got(keys.begin() + static_cast<long>(position),
                             keys.begin() + static_cast<long>(position + c.keys.size()));
        EXPECT_EQ(got, c.keys) << c.name;
        position += c.keys.size();
    }
}

}  // namespace

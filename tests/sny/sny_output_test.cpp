// What sny writes: a failing standard output ends it by the program's rule, text from files is
// shown as the program shows it, scenes whose comments stay comments, decoding that writes as it
// reads, and a split that never mixes runs or writes through a link.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

using namespace std::string_literals;

std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

// Splits at each newline and drops it. A final newline adds no empty line at the end, blank lines
// within the text are kept, and a last line without its newline still counts. A carriage return
// stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The environment is passed on to RunCommand, which lets a test set the locale for a single run.
ProgramResult Sny(const std::vector<std::string>& arguments, const Environment& environment = {}) {
    std::vector<std::string> command = {std::string(SNY_BINARY)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, "", "", environment);
}

// Three conditions of standard output: a pipe whose reading end is closed, the device /dev/full on
// which writes fail with ENOSPC, and no open descriptor at all.
enum class Output { ClosedPipe, DevFull, ClosedDescriptor };

struct OutputRun {
    bool exited;  // by its own exit, not killed by a signal
    // The exit code if `exited` is true, otherwise the number of the signal that ended the
    // program. The two must be read together, as the same number can mean either.
    int status;
    std::string err;
};

// The command with standard input /dev/null and standard output as given.
OutputRun RunWithOutput(const std::vector<std::string>& command, Output output) {
    TempDir scratch;
    std::string errPath = scratch.Path("stderr");
    int unread[2];
    // Close-on-exec keeps the descriptors opened here from staying open in the started program. If
    // it held the pipe's reading end itself, the pipe would still have a reader and a write to it
    // would not fail.
    EXPECT_EQ(pipe2(unread, O_CLOEXEC), 0);
    ProgramLaunch launch;
    launch.command = command;
    launch.in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    launch.err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // Both the pipe and /dev/full are opened for every run, and this line picks the one to hand
    // over; -1 stands for a program started without a standard output.
    launch.out = output == Output::ClosedPipe ? unread[1] : output == Output::DevFull ? full : -1;
    pid_t child = LaunchProgram(launch);
    close(launch.in);
    close(launch.err);
    close(full);
    // Nobody reads the pipe: its first write finds it closed.
    close(unread[0]);
    close(unread[1]);
    int status = 0;
    // Standard error goes to a file, which is read only after the program has ended, so the text
    // is complete and the program cannot block on a reader that is not there.
    waitpid(child, &status, 0);
    std::string err = ReadWholeFile(errPath);
    // The program's notice about its simulated port is no part of the rule.
    std::regex notice("rodaziro: COM1 is the simulated IR port[^\n]*\n");
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
            std::regex_replace(err, notice, "")};
}

// The simulator and two commands of sny go through the same three conditions. The expected status
// is the same for all three programs in each condition, and the message differs only in the
// program's name at its front.
TEST(OutputFailure, EndsTheProgramAndSnyByOneRule) {
    const std::string tv = Example("tv.sny");
    const std::vector<std::string> rodaziro = {RODAZIRO_BINARY, "1", "1", tv};
    const std::vector<std::string> show = {SNY_BINARY, "show", tv};
    const std::vector<std::string> decode = {SNY_BINARY, "decode", Example("tv-power.scene")};
    // The reason is taken from strerror for ENOSPC, the error a write to /dev/full gives, so the
    // wording follows the C library instead of being fixed here.
    const std::string noSpace = ": cannot write standard output: "s + std::strerror(ENOSPC) + "\n";
    // 128 + SIGPIPE is how a shell reports a program killed by that signal, 141 on Linux. Here it
    // must be the program's own exit code, as the loop also demands that it exited and was not
    // killed. A closed pipe is met without a message, a full disk with one.
    const struct {
        const char* what;
        std::vector<std::string> command;
        Output output;
        int status;
        std::string err;
    } cases[] = {
        {"rodaziro, a closed pipe", rodaziro, Output::ClosedPipe, 128 + SIGPIPE, ""},
        {"sny show, a closed pipe", show, Output::ClosedPipe, 128 + SIGPIPE, ""},
        {"sny decode, a closed pipe", decode, Output::ClosedPipe, 128 + SIGPIPE, ""},
        {"rodaziro, a full disk", rodaziro, Output::DevFull, 1, "rodaziro" + noSpace},
        {"sny show, a full disk", show, Output::DevFull, 1, "sny" + noSpace},
        {"sny decode, a full disk", decode, Output::DevFull, 1, "sny" + noSpace},
        // A closed standard output is taken by /dev/null, never by a file opened later.
        {"rodaziro, no standard output", rodaziro, Output::ClosedDescriptor, 0, ""},
        {"sny show, no standard output", show, Output::ClosedDescriptor, 0, ""},
        {"sny decode, no standard output", decode, Output::ClosedDescriptor, 0, ""},
    };
    for (const auto& c : cases) {
        OutputRun run = RunWithOutput(c.command, c.output);
        EXPECT_TRUE(run.exited) << c.what << ": ended by signal " << run.status;
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
}

TEST(SnyText, ControlCharactersFromFilesAreShownAsTheProgramShowsThem) {
    TempDir dir;
    // The text is a std::string literal, so the NUL in the last name does not end it. The literal
    // is broken after \x9b because a hex escape takes all hex digits that follow, and the 1 would
    // be read as part of it.
    std::string keys = dir.Write("hostile.sny",
                                 "TV\x1b[2J\r\n101010010000:po\x1b]0;x\x07wer\r\n"
                                 "010010010000:up\x9b"
                                 "1m\r\n"
                                 "110010010000:n\0l\r\n"s);
    ProgramResult show = Sny({"show", keys});
    ASSERT_EQ(show.status, 0) << show.err;
    // rfind with position 0 can match only at the start, which makes this a test that the output
    // begins with the device's line.
    EXPECT_EQ(show.out.rfind("TV^[[2J\n", 0), 0u) << show.out;
    // Names are padded to 21 columns as shown, not by their bytes in the file. This one takes 13
    // columns with its carets and gets 8 spaces, the next takes 8 and gets 13, and n^@l takes 4
    // and gets 17.
    EXPECT_NE(show.out.find("\npo^[]0;x^Gwer        101010010000 "), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\nup\\x9b1m             010010010000 "), std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("\nn^@l                 110010010000 "), std::string::npos) << show.out;

    // Padded by the columns shown: two bytes of UTF-8 take one column.
    std::string utf8 = dir.Write("utf8.sny", "TV\r\n101010010000:caf\xc3\xa9\r\n");
    // The locale is set because it decides whether the two bytes count as one character. In UTF-8
    // the name is 4 columns wide and gets 17 spaces; counted by bytes it would get 16 and its code
    // would stand one column off.
    ProgramResult cafe = Sny({"show", utf8}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_NE(cafe.out.find("\ncaf\xc3\xa9                 101010010000 "), std::string::npos)
        << cafe.out;

    // Messages quote the file's bytes, a NUL among them, whole and visible.
    const struct {
        std::vector<std::string> arguments;
        std::string contents;
        std::string quoted;
    } messages[] = {
        {{"decode"}, "pulse 5\0\x1b[2J\n"s, "not '5^@^[[2J'"},
        {{"import", "--from", "flipper"},
         "Filetype: IR signals file\nVersion: 1\nname: x\ntype: parsed\nprotocol: \x1b[2JNEC\n"
         "address: 01 00 00 00\ncommand: 15 00 00 00\n",
         "'^[[2JNEC'"},
        {{"scene"}, "", "no key 'a^[b'"},
    };
    for (const auto& m : messages) {
        std::vector<std::string> arguments = m.arguments;
        if (arguments[0] == "scene") {
            // The hostile name is written as two literals, since the b after \x1b is a hex digit
            // and would otherwise be drawn into the escape.
            arguments.insert(arguments.end(), {Example("tv.sny"),
                                               "a\x1b"
                                               "b"});
        } else {
            arguments.push_back(dir.Write("file", m.contents));
        }
        ProgramResult result = Sny(arguments);
        EXPECT_EQ(result.status, 1) << m.quoted;
        EXPECT_NE(result.err.find(m.quoted), std::string::npos) << result.err;
        // Finding the visible form is not enough, as the raw byte could still stand elsewhere in
        // the message; standard error as a whole must be free of it.
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    }
}

TEST(SnyScene, ItsCommentsReadBackInAShellAndNeverEndTheirLine) {
    TempDir dir;
    // A device and a key whose names hold an Escape, the key's what a shell would take apart
    // unquoted.
    const std::string quoted = "it's \x1b \\ \"$HOME\"";
    std::string example = ReadWholeFile(Example("tv.sny"));
    // The device's name is replaced by cutting the example at its first CRLF, which keeps that
    // line end and the keys after it. The key with the hostile name is then added as a last line.
    std::string tv =
        "Sony TV\x1b[2J" + example.substr(example.find("\r\n")) + "110010010000:" + quoted + "\r\n";
    // File names reach the scene through the command written in its comment. The one with a
    // newline would, if copied raw, end the comment and leave "key 0" to be read as light. The
    // last holds U+009B, a control character that takes two bytes in UTF-8.
    const std::string names[] = {"plain",         "it's",       "two words", "new\nline\rkey 0\\r",
                                 "tab\tbell\x07", "esc\x1b[2J", "c1\xc2\x9b"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string path = dir.Write(name + ".sny", tv);
        ProgramResult scene = Sny({"scene", path, "power", quoted});
        ASSERT_EQ(scene.status, 0) << scene.err;
        // Two lines of comment, then the light.
        std::vector<std::string> lines = Lines(scene.out);
        // The checks below read the first three lines by index, so the test has to stop here if
        // there are fewer.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "# A remote of Sony TV^[[2J presses keys; made by");
        EXPECT_NE(scene.out.find("\n# it's ^[ \\ \"$HOME\": 110010010000\n"), std::string::npos)
            << scene.out;
        EXPECT_EQ(scene.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(lines[1].rfind("# sny scene ", 0), 0u) << lines[1];
        // The silence before the first key: --start 1000 is in milliseconds and the scene in
        // microseconds, hence 1000 x 1000 with the minus of a space.
        EXPECT_EQ(lines[2], "-1000000");
        EXPECT_EQ(scene.out.find('\r'), std::string::npos);
        // The command in the comment gives a shell the very words.
        ProgramResult words = RunCommand(
            {"bash", "-c", "printf '%s\\n' " + lines[1].substr(std::strlen("# sny scene "))}, "");
        // printf writes each word bash found on a line of its own, so a name split or expanded by
        // the shell would show. The comment spells out the options even though the test gave none,
        // and names the file without its folder.
        EXPECT_EQ(words.out, "--frames\n4\n--pause\n1000\n--start\n1000\n--jitter\n0\n" + name +
                                 ".sny\npower\n" + quoted + "\n")
            << lines[1];
    }
}

TEST(SnyScene, NoSilenceWritesNoSpace) {
    // The counts are for two keys: one silence before the first, set by --start, and one after
    // each key, set by --pause. That gives 3 by default, 2 without the start and 1 without the
    // pauses.
    const struct {
        std::vector<std::string> options;
        int spaces;  // lines of silence alone
    } cases[] = {
        {{"--start", "0", "--pause", "0"}, 0},
        {{"--start", "0"}, 2},
        {{"--pause", "0"}, 1},
        {{}, 3},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"scene"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {Example("tv.sny"), "power", "mute"});
        ProgramResult scene = Sny(arguments);
        ASSERT_EQ(scene.status, 0) << scene.err;
        EXPECT_EQ(scene.out.find("\n-0\n"), std::string::npos) << scene.out;
        // Matches a line holding a single space and nothing else. The newline before it is there
        // even for the first silence, because the comment lines precede it.
        std::regex silence("\n-[0-9]+\n");
        int spaces = 0;
        for (auto match = std::sregex_iterator(scene.out.begin(), scene.out.end(), silence);
             match != std::sregex_iterator(); ++match) {
            ++spaces;
        }
        EXPECT_EQ(spaces, c.spaces) << scene.out;
        // The scene reader the program uses takes it: every frame decodes.
        ProgramResult decoded = Sny({"decode", dir.Write("s.scene", scene.out)});
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        std::regex frame("\n[0-9]+ +[01]{12} ");
        // Two keys at the default of 4 frames each make 8. The pattern asks for rows that open
        // with a number and show a code of 12 bits, so light that did not decode as such is not
        // counted.
        EXPECT_EQ(std::distance(std::sregex_iterator(decoded.out.begin(), decoded.out.end(), frame),
                                std::sregex_iterator()),
                  8)
            << decoded.out;
    }
}

// A pipe that never ends must be decoded as it comes: each message is out once the light after
// it shows it complete, and an endless message is counted, not held.
TEST(SnyDecode, WritesEachMessageWhileTheInputGoesOn) {
    // One frame with no silence around it: nothing in this light closes the message, so it is the
    // pulse added later that shows it to be complete.
    ProgramResult frame =
        Sny({"scene", "--frames", "1", "--start", "0", "--pause", "0", Example("tv.sny"), "power"});
    ASSERT_EQ(frame.status, 0);
    int input[2];
    int output[2];
    // The child must not inherit the writing end of its own input. With a copy of it open there,
    // closing the end here would never bring the end of input.
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ProgramLaunch launch;
    launch.command = {SNY_BINARY, "decode", "/dev/stdin"};
    launch.in = input[0];
    launch.out = output[1];
    launch.err = STDERR_FILENO;
    pid_t child = LaunchProgram(launch);
    // The test's copies of the child's ends are closed after the launch. With the output's writing
    // end still open here, reading would not see the end of the output should the child die early.
    close(input[0]);
    close(output[1]);
    // The frame, then the first pulse of an endless message: the frame is complete.
    std::string light = frame.out + "+500\n";
    EXPECT_EQ(write(input[1], light.data(), light.size()), static_cast<ssize_t>(light.size()));
    std::string shown;
    // This read comes while the input is still open and more is to follow. A decoder that held its
    // output until the end of the input would not show the code here.
    EXPECT_TRUE(ReadUntilShown(output[0], shown, "101010010000 ")) << shown;
    std::string endless;
    // Ten rounds of 20000 pairs are 400000 edges, and the pulse sent after the frame makes the
    // 400001 named in the message. The spaces of 500 are too short to end the message, so all of
    // it counts as one.
    for (int pair = 0; pair < 20000; ++pair) {
        endless += "-500 +500\n";
    }
    for (int round = 0; round < 10; ++round) {
        // A round is 200000 bytes, more than a Linux pipe holds by default, so the write waits
        // until the decoder has read on. The rounds finish only if it keeps taking input.
        EXPECT_EQ(write(input[1], endless.data(), endless.size()),
                  static_cast<ssize_t>(endless.size()));
    }
    // Closing the pipe ends the input, and that ends the long message, which can be reported with
    // its count only now.
    close(input[1]);
    EXPECT_TRUE(ReadUntilShown(output[0], shown, "not a Sony message: 400001 edges")) << shown;
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SnyDecode, WritesWhatCameBeforeABadLineAndNothingForAFileItCannotRead) {
    TempDir dir;
    ProgramResult frame = Sny({"scene", "--frames", "1", Example("tv.sny"), "power"});
    ASSERT_EQ(frame.status, 0);
    const struct {
        const char* what;
        std::string path;
        const char* out;  // a part of it, or "" for none at all
        const char* err;
    } cases[] = {
        {"a missing file", dir.Path("missing.txt"), "", "cannot read the scene"},
        {"a folder", dir.Path(""), "", "cannot read the scene"},
        {"a frame, then a bad line", dir.Write("bad.scene", frame.out + "+600\nbogus 5\n"),
         " 101010010000 ", "bad.scene:8: "},
    };
    for (const auto& c : cases) {
        ProgramResult decoded = Sny({"decode", c.path});
        EXPECT_EQ(decoded.status, 1) << c.what;
        // An empty text is found in any output, so the cases that expect nothing need a comparison
        // of their own.
        if (std::string(c.out).empty()) {
            EXPECT_EQ(decoded.out, "") << c.what;
        } else {
            EXPECT_NE(decoded.out.find(c.out), std::string::npos) << c.what << decoded.out;
        }
        EXPECT_NE(decoded.err.find(c.err), std::string::npos) << c.what << decoded.err;
    }
}

// Each case splits into a folder as the user left it; the folder afterwards holds exactly the
// marker and the files of the last split.
TEST(SnyDecodeSplit, NeverMixesRunsNorWritesThroughALink) {
    // The earlier split has 15 messages and the later 8, so files left over from the earlier one
    // would show as numbers 9 to 15. The two also carry different keys.
    ProgramResult fifteen = Sny({"scene", "--frames", "15", Example("tv.sny"), "power"});
    ProgramResult eight = Sny({"scene", "--frames", "8", Example("tv.sny"), "mute"});
    ASSERT_EQ(fifteen.status, 0);
    ASSERT_EQ(eight.status, 0);
    TempDir dir;
    std::string first = dir.Write("fifteen.scene", fifteen.out);
    std::string second = dir.Write("eight.scene", eight.out);
    // The target of the planted links. It is compared after each case, so writing through a link
    // shows here even if the folder's listing looks right.
    std::string victim = dir.Write("victim.txt", "keep me\n");
    // ls -A also lists names that begin with a dot, which brings in the marker, but leaves out the
    // folder's own entries . and .. themselves.
    auto listing = [](const std::string& folder) {
        return Lines(RunCommand({"ls", "-A", folder}, "").out);
    };
    // The names a split of `count` messages leaves: the marker and the files from message-001.txt
    // on. For 0 the marker stands alone, as after light without a message.
    auto files = [](int count) {
        std::vector<std::string> names = {".sny-split"};
        for (int number = 1; number <= count; ++number) {
            char name[32];
            std::snprintf(name, sizeof name, "message-%03d.txt", number);
            names.push_back(name);
        }
        return names;
    };
    const struct {
        const char* what;
        std::function<void(const std::string&)> prepare;  // the folder before the split
        bool split;
        std::vector<std::string> left;  // the folder after it
    } cases[] = {
        {"a new folder", [](const std::string&) {}, true, files(8)},
        {"an empty folder", [](const std::string& folder) { mkdir(folder.c_str(), 0755); }, true,
         files(8)},
        {"a folder of an earlier, longer split",
         [&](const std::string& folder) {
             Sny({"decode", "--split", folder, first});
         },
         true, files(8)},
        {"a folder with a file of the user's",
         [](const std::string& folder) {
             mkdir(folder.c_str(), 0755);
             close(open((folder + "/notes.txt").c_str(), O_WRONLY | O_CREAT, 0644));
         },
         false,
         {"notes.txt"}},
        {"an earlier split and a file of the user's",
         [&](const std::string& folder) {
             Sny({"decode", "--split", folder, first});
             // The name has the form of a split's own files, but the earlier split ended at 015.
             // The split must refuse the folder all the same, so the form of a name does not make
             // a file one it may remove.
             close(open((folder + "/message-099.txt").c_str(), O_WRONLY | O_CREAT, 0644));
         },
         false,
         [&] {
             std::vector<std::string> names = files(15);
             names.push_back("message-099.txt");
             return names;
         }()},
        {"a planted link among an earlier split's files",
         [&](const std::string& folder) {
             Sny({"decode", "--split", folder, first});
             unlink((folder + "/message-003.txt").c_str());
             // The link takes the place of a file the earlier split did make. The folder's names
             // are therefore the same as before, and what the case expects is the refusal, an
             // unchanged listing and an untouched target.
             EXPECT_EQ(symlink(victim.c_str(), (folder + "/message-003.txt").c_str()), 0);
         },
         false, files(15)},
        {"a planted link as the marker",
         [&](const std::string& folder) {
             mkdir(folder.c_str(), 0755);
             // A link with the marker's name must not pass for the marker. The folder stays
             // refused and the link stays where it is.
             EXPECT_EQ(symlink(victim.c_str(), (folder + "/.sny-split").c_str()), 0);
         },
         false,
         {".sny-split"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has a folder name of its own that does not exist yet, so `prepare` starts
        // from nothing and decides whether the folder is there at all.
        std::string folder = dir.Path("frames" + std::to_string(++run));
        c.prepare(folder);
        ProgramResult split = Sny({"decode", "--split", folder, second});
        EXPECT_EQ(split.status, c.split ? 0 : 1) << split.err;
        if (!c.split) {
            EXPECT_NE(split.err.find("no earlier split made"), std::string::npos) << split.err;
        }
        std::vector<std::string> left = listing(folder);
        // The order in which ls lists names depends on the locale, so both sides are sorted here
        // before they are compared.
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = c.left;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        EXPECT_EQ(ReadWholeFile(victim), "keep me\n");
        if (c.split) {
            // A message file starts with the header's pulse of about 2400 us, so its first line
            // shows that light was written and not just a file made.
            EXPECT_EQ(ReadWholeFile(folder + "/message-001.txt").rfind("pulse 24", 0), 0u);
        }
    }
    // Light that cannot be read leaves an earlier split as it was; light without a message
    // still empties the folder of it.
    std::string folder = dir.Path("frames-kept");
    // This has to succeed for the rest to mean anything: the checks below compare the folder with
    // the 15 messages and the marker that it leaves.
    ASSERT_EQ(Sny({"decode", "--split", folder, first}).status, 0);
    EXPECT_EQ(Sny({"decode", "--split", folder, dir.Path("missing.scene")}).status, 1);
    EXPECT_EQ(listing(folder).size(), files(15).size());
    EXPECT_EQ(Sny({"decode", "--split", folder, dir.Write("dark.scene", "-1000\n")}).status, 0);
    EXPECT_EQ(listing(folder), files(0));
}

}  // namespace

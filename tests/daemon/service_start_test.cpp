// rodazirod's start as a user meets it: its usage and version, what it refuses and with which
// status, where its socket goes and with which mode, what it says of the simulated port, and
// that, started, it sleeps while nothing happens.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service_run.h"

namespace {

std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

// Runs the service in the foreground and gives its status and output, so it suits only calls that
// end by themselves, such as refusals and --help; one that goes on serving needs
// BackgroundProgram.
ProgramResult Rodazirod(const std::vector<std::string>& arguments,
                        const Environment& environment = {}) {
    std::vector<std::string> command = {RODAZIROD_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, "", "", environment);
}

// The search resumes one character after each find, so overlapping finds count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Uses lstat, so a symbolic link would be judged itself and not what it points to. The mask drops
// the file type and keeps the permission, set-id and sticky bits.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(ServiceStart, ShowsItsUsageAndVersion) {
    ProgramResult help = Rodazirod({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the very start, so this checks how the text begins.
    EXPECT_EQ(help.out.rfind("usage: rodazirod [--socket PATH]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--no-receive"), std::string::npos);
    ProgramResult version = Rodazirod({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("rodazirod (RODAZIRO) ") + RODAZIRO_PROJECT_VERSION + "\n");
}

// Status 2 goes with a wrong command line or a wrong setting of the clock or runtime folder;
// status 1 goes with a key-code file, socket path or port that turns out to be unusable.
TEST(ServiceStart, RefusesWhatItCannotServeWithAReasonAndAStatus) {
    TempDir dir;
    std::string socket = dir.Path("lircd");
    std::string file = dir.Write("file", "keep me");
    const struct {
        std::vector<std::string> arguments;
        Environment environment;
        int status;
        std::string error;
    } cases[] = {
        {{}, {}, 2, "rodazirod: no key-code file or folder to serve\nusage: rodazirod"},
        {{"--port", "9", Example("tv.sny")}, {}, 2, "--port needs 1 to 4, not '9'"},
        {{Example("tv.sny")}, {{"XDG_RUNTIME_DIR", ""}}, 2, "give its path with --socket PATH"},
        {{"--socket", socket, dir.Write("bad.sny", "device\r\n101:x\r\n")},
         {},
         1,
         dir.Path("bad.sny") + ":2: "},
        {{"--socket", socket, Example("tv.sny"), dir.Write("tv.sny", "Sony\r\n")},
         {},
         1,
         "the remote's name 'tv' is that of"},
        {{"--socket", socket, dir.Path("missing")}, {}, 1, "cannot read '"},
        {{"--socket", file, Example("tv.sny")}, {}, 1, "is there and is no socket"},
        {{"--socket", socket, Example("tv.sny")}, {{"RODAZIRO_COM1", "none"}}, 1, "com1 error"},
        {{"--socket", socket, Example("tv.sny")},
         {{"RODAZIRO_CLOCK", "slow"}},
         2,
         "RODAZIRO_CLOCK must be paced, fast or host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramResult result = Rodazirod(c.arguments, c.environment);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        // A refusal must leave neither socket nor lock behind. The cases share one folder, so this
        // also keeps a leftover of one case from reaching the next.
        struct stat status {};
        EXPECT_NE(lstat(socket.c_str(), &status), 0);
        EXPECT_NE(lstat((socket + ".lock").c_str(), &status), 0);
    }
    // The case that names this file as its socket must not have replaced or emptied it.
    EXPECT_EQ(dir.Read("file"), "keep me");
}

// No --socket is given here, so the path has to come from XDG_RUNTIME_DIR. The cases also cover
// the default mode and both spellings of the option, with a space and with an equals sign.
TEST(ServiceStart, ListensInTheUsersRuntimeFolderWithTheModeAskedFor) {
    TempDir runtime;
    const struct {
        std::vector<std::string> options;
        mode_t mode;
    } cases[] = {{{}, 0666}, {{"--permission", "0660"}, 0660}, {{"--permission=600"}, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(Example("tv.sny"));
        std::vector<std::string> command = {RODAZIROD_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // The mode is written in decimal, so 0666 gives the file "err438". Each case has its own
        // error file to wait on.
        std::string err = runtime.Path("err" + std::to_string(c.mode));
        BackgroundProgram service(command, {{"XDG_RUNTIME_DIR", runtime.Path("")}},
                                  runtime.Path("out"), err);
        std::string socket = runtime.Path("rodaziro/lircd");
        ASSERT_TRUE(service.Shows(err, "serving 1 remote (tv) on " + socket, ServicePatience))
            << ReadWholeFile(err);
        EXPECT_EQ(ModeOf(socket), c.mode);
        // The folder stays private to its user whatever mode the socket was given.
        EXPECT_EQ(ModeOf(runtime.Path("rodaziro")), 0700u);
        ProgramResult list = RunCommand({"irsend", "-d", socket, "LIST", "", ""}, "");
        EXPECT_EQ(list.out, "tv\n\n");
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Finish(ServicePatience), 0);
        struct stat status {};
        // An orderly end removes the socket, so the next case finds the path free and must create
        // it anew with its own mode.
        EXPECT_NE(lstat(socket.c_str(), &status), 0);
    }
}

TEST(ServiceStart, RefusesASocketAnotherServiceAnswersOnAndReplacesOneLeftBehind) {
    ServiceRun first({Example("tv.sny")});
    ASSERT_TRUE(first.Serving());
    // The second service offers another remote than the first, so the list asked for below tells
    // which of the two is answering.
    ProgramResult second = Rodazirod({"--socket", first.Socket(), Example("av-receiver.sny")});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("'" + first.Socket() + "' is served by another rodazirod"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(RunCommand({"irsend", "-d", first.Socket(), "LIST", "", ""}, "").out, "tv\n\n");

    // A service that died without its orderly end leaves its socket behind.
    TempDir dir;
    std::string socket = dir.Path("lircd");
    BackgroundProgram killed({RODAZIROD_BINARY, "--socket", socket, Example("tv.sny")},
                             {{"RODAZIRO_CLOCK", "paced"}}, dir.Path("out1"), dir.Path("err1"));
    ASSERT_TRUE(killed.Shows(dir.Path("err1"), "serving", ServicePatience));
    killed.Signal(SIGKILL);
    // SIGKILL cannot be caught, so the service has no chance to tidy up; the expected status is
    // 128 + 9 = 137.
    EXPECT_EQ(killed.Finish(ServicePatience), 128 + SIGKILL);
    struct stat status {};
    // Without a socket left in place, the start below would show nothing about replacing one.
    ASSERT_EQ(lstat(socket.c_str(), &status), 0);
    BackgroundProgram next({RODAZIROD_BINARY, "--socket", socket, Example("av-receiver.sny")},
                           {{"RODAZIRO_CLOCK", "paced"}}, dir.Path("out2"), dir.Path("err2"));
    ASSERT_TRUE(next.Shows(dir.Path("err2"), "serving", ServicePatience)) << dir.Read("err2");
    // The new remote in the answer shows that the new service is listening on the path, not merely
    // that a file is there.
    EXPECT_EQ(RunCommand({"irsend", "-d", socket, "LIST", "", ""}, "").out, "av-receiver\n\n");
    next.Signal(SIGTERM);
    EXPECT_EQ(next.Finish(ServicePatience), 0);
}

TEST(ServiceStart, SaysOnceThatNothingRealIsLitOnTheSimulatedPort) {
    ServiceRun service({Example("tv.sny")});
    ASSERT_TRUE(service.Serving());
    ASSERT_EQ(service.Irsend({"SEND_ONCE", "tv", "power"}).status, 0);
    ASSERT_EQ(service.Irsend({"SEND_ONCE", "tv", "mute"}).status, 0);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0);
    // Two sends must still give one notice. It is counted after Finish, when the service can write
    // no more.
    EXPECT_EQ(Count(service.Errors(), "nothing real is lit"), 1u) << service.Errors();
}

// Idle, listening for light on the paced simulated port or sending only, the service sleeps: it
// took a whole processor while the paced clock spun. The bound leaves room for a sanitized
// build's dearer polls and a busy host; the figure itself is the benchmark's.
TEST(ServiceStart, IdleItTakesLittleOfAProcessor) {
    for (bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listening" : "--no-receive");
        std::vector<std::string> arguments = {Example("tv.sny")};
        if (!listening) {
            // The option goes ahead of the key-code file in the argument list.
            arguments.insert(arguments.begin(), "--no-receive");
        }
        ServiceRun service(arguments);
        ASSERT_TRUE(service.Serving());
        std::string told;
        // Measured over five seconds, the share must stay below a quarter of a processor; told
        // carries the details for a failure message.
        EXPECT_LT(ProcessorShare(service.Process(), std::chrono::seconds(5), told), 0.25) << told;
        // The figure is that of a service that works.
        EXPECT_EQ(service.Irsend({"SEND_ONCE", "tv", "power"}).status, 0);
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Finish(), 0);
    }
}

}  // namespace

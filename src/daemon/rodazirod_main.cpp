// rodazirod: the IR circuit or kernel IR device behind COM N, served on a Unix socket in the
// protocol of lircd(8), so that irsend, irw, irexec and every LIRC client work with it.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/project_version.h"
#include "daemon/command_line.h"
#include "daemon/listening_socket.h"
#include "daemon/radio.h"
#include "daemon/remotes.h"
#include "daemon/service.h"
#include "platform/ground/visible_text.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "sny/send_keys.h"

namespace {

constexpr int FailedStatus = 1;
constexpr int BadCommandLineStatus = 2;

// A message before the platform has started, which says them itself afterwards.
void Message(const std::string& text) {
    std::string line = "rodazirod: " + VisibleText(text.data(), text.size()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Output is buffered, so a failed write may show only at the flush; status 0 needs both to
// succeed.
int Emit(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : FailedStatus;
}

std::string RemoteNames(const std::vector<Remote>& remotes) {
    std::string names;
    for (const Remote& remote : remotes) {
        names += (names.empty() ? "" : ", ") + remote.name;
    }
    return names;
}

// What stands behind the port, said where a user who reads the service's log must know it.
void SayWhatThePortIs(const DaemonOptions& options, const PlatformOptions& platform) {
    // Ports count from 1 and the array from 0, so COM1 is com[0]; the port must be at least 1
    // here.
    const ComSetting& com = platform.com[options.port - 1];
    std::string port = "COM" + std::to_string(options.port);
    std::string variable = "RODAZIRO_COM" + std::to_string(options.port);
    if (com.kind == ComKind::Simulated) {
        std::string text = "warning: " + port +
                           " is the simulated IR port: nothing real is lit and nothing real is "
                           "heard; " +
                           variable + "=/dev/lirc0 (a kernel IR device) or " + variable +
                           "=/dev/ttyS0 (the serial circuit) serves a real one";
        ReportProblem(text.c_str());
    } else if (com.kind == ComKind::Serial && options.receive) {
        std::string text = port +
                           " is a serial port: listening polls its CTS line and takes a "
                           "processor all the time; --no-receive sends only";
        ReportProblem(text.c_str());
    }
}

}  // namespace

// The command line, the key-code files and the platform's settings are checked before the port or
// the socket is opened. Status 2 stands for a bad command line or setting, 1 for a file, port or
// socket that fails. Errors go through Message until StartToolPlatform has succeeded and through
// ReportProblem after it.
int main(int argc, char** argv) {
    DaemonOptions options;
    std::string error;
    if (!ParseDaemonCommandLine(argc, argv, options, error)) {
        Message(error);
        std::fputs(DaemonUsage().c_str(), stderr);
        return BadCommandLineStatus;
    }
    if (options.help) {
        return Emit(DaemonUsage() + "\n" + DaemonHelp());
    }
    if (options.version) {
        return Emit(std::string("rodazirod (RODAZIRO) ") + ProjectVersion + "\n");
    }
    std::string socketPath = options.socketPath;
    // Noted before DefaultSocketPath fills in the path, because OpenListeningSocket is told
    // whether the path is the default one.
    bool defaultPath = socketPath.empty();
    if (defaultPath && !DefaultSocketPath(socketPath, error)) {
        Message(error);
        return BadCommandLineStatus;
    }
    std::vector<Remote> remotes;
    if (!LoadRemotes(options.files, remotes, error)) {
        Message(error);
        return FailedStatus;
    }
    PlatformOptions platform;
    if (!ReadPlatformOptions(platform, error)) {
        Message(error);
        return BadCommandLineStatus;
    }
    // Listening is a capture waiting for light, up to a second at a time, all day.
    platform.realTimeSections = !options.receive;
    // Either source can turn it on. The joined value is stored back in options because RunService
    // reads it there.
    options.verbose = options.verbose || platform.verbose;
    if (!StartToolPlatform(platform, "rodazirod", options.verbose, options.files, argc, argv,
                           error)) {
        // The platform did not start, so this still goes through Message.
        Message(error);
        return BadCommandLineStatus;
    }
    SayWhatThePortIs(options, platform);
    // OpenRadio has already said why it failed, so only the status is left to give.
    if (!OpenRadio(options.port, options.level, options.receiverLevel)) {
        EndProgram(FailedStatus);
    }
    ListeningSocket listening;
    // The socket opens after the port, so that no client can connect to a service whose port
    // turned out not to open.
    if (!OpenListeningSocket(socketPath, options.permission, defaultPath, listening, error)) {
        ReportProblem(error.c_str());
        EndProgram(FailedStatus);
    }
    // Two remotes named tv and amp give "serving 2 remotes (tv, amp) on " and the path. None, as
    // from an empty folder, gives "serving 0 remotes on " without the brackets.
    std::string serving =
        "serving " + std::to_string(remotes.size()) + " remote" + (remotes.size() == 1 ? "" : "s") +
        (remotes.empty() ? "" : " (" + RemoteNames(remotes) + ")") + " on " + socketPath;
    ReportProblem(serving.c_str());
    // The remotes are moved away here, so the line that counts and names them has to be built
    // before.
    RunService(options, std::move(remotes), listening);
}

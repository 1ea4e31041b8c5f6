// The run: the one place that resets every part, in the order in which their finishers are to
// run backwards at the orderly end, and that chooses what the signals do.

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ground/orderly_end.h"
#include "platform/ground/signals.h"
#include "platform/ground/virtual_clock.h"
#include "platform/ground/wait.h"
#include "platform/interval_timer/interval_timer.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "platform/sim_port/scene.h"
#include "platform/sim_port/sim_uart.h"
#include "platform/terminal/terminal.h"
#include "platform/text_files/text_files.h"
#include "platform/top/port_routing.h"

namespace {

// A standard stream that the caller closed would be taken by the next file opened, and the
// console, the prompts or the notices would land in the user's recording or key-code file.
void OpenClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one, the lower ones being open already.
        int opened = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != stream) {
            dup2(opened, stream);
            close(opened);
        }
    }
}

// Ctrl-Z: the terminal as it was found (out of the raster too), then stopped as any job is; on
// continuing, the terminal set for the program again and the raster drawn again.
void StopAsJob(int) {
    SuspendGraphicsMode();
    GiveBackTerminal();
    StopProcessAsJob();
    TakeTerminalAgain(true);
    ResumeGraphicsMode();
}

// Continued after a stop the program did not see (SIGSTOP): its terminal set again.
void ContinueAfterStop(int) {
    TakeTerminalAgain(false);
    ResumeGraphicsMode();
}

void ChooseSignalActions() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SetSignalAction(number, EndForSignal);
    }
    SetSignalAction(SIGTSTP, StopAsJob);
    SetSignalAction(SIGCONT, ContinueAfterStop);
}

TerminalSettings TerminalSettingsOf(const PlatformOptions& options) {
    TerminalSettings settings;
    settings.readsKeyboard = options.readsKeyboard;
    settings.useInputText = options.useInputText;
    settings.inputText = options.inputText;
    settings.captureConsole = options.captureConsole;
    settings.endOfInputStatus = options.endOfInputStatus;
    settings.terminalType = options.terminalType;
    settings.utf8 = options.localeUtf8;
    settings.graphicsColumns = options.graphicsColumns;
    settings.graphicsRows = options.graphicsRows;
    return settings;
}

SimPortSettings SimPortSettingsOf(const PlatformOptions& options) {
    SimPortSettings settings;
    for (int index = 0; index < 4; ++index) {
        settings.simulated[index] = options.com[index].kind == ComKind::Simulated;
    }
    settings.receiverActiveLow = options.receiverActiveLow;
    settings.transmitterWiring = options.transmitterWiring;
    settings.recordingFile = options.recordingFile;
    settings.captureRecording = options.captureRecording;
    settings.logRegisterWrites = options.logRegisterWrites;
    return settings;
}

// The scene types its keys on the keyboard.
const ScheduledKeys SceneKeys = {TakeDueSceneKey, NextSceneKeyTime, &scene_internal::nextKeyMoment};

}  // namespace

bool StartPlatform(const PlatformOptions& options, int argc, char** argv, std::string& error) {
    OpenClosedStandardStreams();
    StopPlatform();
    ResetOrderlyEnd(argc, argv, options.programName, options.verbose);
    ResetSignals();
    ResetWait();
    // Each part that finishes something at the end registers it here, in this order; the end
    // runs them backwards: the recording completed, the ports released, the files closed, the
    // raster left, the console written out and the terminal put back.
    ResetTerminal(TerminalSettingsOf(options), SceneKeys);
    ResetTextFiles();
    ResetScene();
    ResetSimUarts(SimPortSettingsOf(options));
    ResetLircDevices({options.lircLagMilliseconds, options.lircEmitterMask});
    StartPortRouting(options);
    ResetVirtualClock(options.clock, options.accessCost);
    ResetIntervalTimer();
    ChooseSignalActions();
    InstallSignalHandlers();  // before the scene, whose reading a signal must be able to end
    if (!options.sceneFile.empty() && !LoadScene(options.sceneFile, error)) {
        return false;
    }
    NoteRunFile(options.sceneFile, "the scene that RODAZIRO_SIM_RX plays");
    // Opening the recording empties its file: that must not be one the run reads.
    std::vector<std::string> inputs = options.inputFiles;
    inputs.insert(inputs.begin(), options.sceneFile);
    for (const std::string& input : inputs) {
        if (SameRegularFile(options.recordingFile, input)) {
            error =
                "RODAZIRO_SIM_TX names '" + options.recordingFile + "', " +
                (input == options.sceneFile ? "the scene that RODAZIRO_SIM_RX plays"
                                            : "the file '" + input + "' that the program reads") +
                ": recording into it would destroy it";
            return false;
        }
    }
    if (!StartRecording()) {
        error =
            "cannot write the recording '" + options.recordingFile + "': " + std::strerror(errno);
        return false;
    }
    NoteRunFile(options.recordingFile, "the recording of RODAZIRO_SIM_TX");
    BeginRun();
    if (options.readsKeyboard) {
        StartKeyboard();
    }
    return true;
}

void StopPlatform() {
    FinishRun();
}

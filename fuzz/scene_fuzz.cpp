// Any bytes as a receiver scene: parsed or refused with file and line, never a crash; an accepted
// scene can be played to its end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_file.h"
#include "platform/io_ports.h"
#include "platform/keyboard.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile scene(data, size);
    PlatformOptions options;
    options.clock = ClockKind::Fast;
    options.useInputText = true;
    options.captureConsole = true;
    options.sceneFile = scene.Path();
    std::string error;
    static char name[] = "rodaziro";
    static char* arguments[] = {name, nullptr};
    if (StartPlatform(options, 1, arguments, error)) {
        // Sample the receiver across the start of the scene and let its keys come.
        for (int sample = 0; sample < 2000; ++sample) {
            ReadPort(0x3F8 + 6);
            AdvanceMachineTime(QuantaPerMicrosecond * 997);
            KeyAvailable();  // moves the scene's keys to the keyboard as they come
        }
    } else if (error.find(':') == std::string::npos) {
        __builtin_trap();  // a refusal must name where
    }
    StopPlatform();
    return 0;
}

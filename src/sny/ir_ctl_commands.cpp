#include "sny/ir_ctl_commands.h"

#include "sny/format_text.h"
#include "sny/sony_messages.h"
#include "sony/sony_notation.h"

namespace {

// Each key sent as the keypad sends a press: Sony equipment commonly ignores a single frame.
constexpr int FramesPerKey = 3;

}  // namespace

// The frames of a key on the 45 ms raster: ir-ctl's --gap is the silence after each frame, so it
// is the rest of that key's 45 ms.
bool ExportIrCtlCommands(const SnyFile& file, const std::string&, ExportedText& exported,
                         std::string&) {
    std::string& text = exported.text;
    text = "#!/bin/sh\n# " + file.device + ": one ir-ctl command a key, its " +
           std::to_string(FramesPerKey) + " frames 45 ms apart.\n";
    for (const SnyKey& key : file.keys) {
        SonyFields fields = SonyFieldsOfBits(key.bits, file.bitCount);
        std::string scancode =
            std::string(SonyKernelProtocol(file.bitCount)) + ":" + Hex(SonyScancode(fields), 1);
        int64_t gap = SonyFrameRest(SonyMessageMicroseconds(key.bits, file.bitCount));
        text += "ir-ctl --gap " + std::to_string(gap);
        for (int frame = 0; frame < FramesPerKey; ++frame) {
            text += " -S " + scancode;
        }
        text += "  # " + key.name + "\n";
    }
    return true;
}

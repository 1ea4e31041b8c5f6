#include "sny/ir_ctl_commands.h"

#include "sny/format_text.h"
#include "sony/sony_notation.h"

bool ExportIrCtlCommands(const SnyFile& file, const std::string&, ExportedText& exported,
                         std::string&) {
    std::string& text = exported.text;
    text = "#!/bin/sh\n# " + file.device + ": one ir-ctl command a key.\n";
    for (const SnyKey& key : file.keys) {
        SonyFields fields = SonyFieldsOfBits(key.bits, file.bitCount);
        text += std::string("ir-ctl -S ") + SonyKernelProtocol(file.bitCount) + ":" +
                Hex(SonyScancode(fields), 1) + "  # " + key.name + "\n";
    }
    return true;
}

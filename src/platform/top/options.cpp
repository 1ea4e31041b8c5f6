// The options of a run, read once from the environment: every RODAZIRO_* setting, and what the
// environment says of the terminal. No part reads the environment itself.

#include <limits.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ground/visible_text.h"
#include "platform/kernel_ir/lirc_device.h"
#include "platform/platform.h"
#include "platform/sim_port/scene_text.h"

namespace {

const char* const ComVariables[4] = {"RODAZIRO_COM1", "RODAZIRO_COM2", "RODAZIRO_COM3",
                                     "RODAZIRO_COM4"};

// The longest access cost accepted: a second, far beyond any real bus.
constexpr long long MaxAccessNanoseconds = 1000000000;

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// A setting's value as a message quotes it: cut short when it is long, as the scene's are.
std::string QuoteSetting(const std::string& value) {
    return QuoteSceneValue(value);
}

// A setting that is a whole number: digits only, from lowest to highest.
bool ParseSettingNumber(const std::string& text, int64_t lowest, int64_t highest, int64_t& value) {
    // Digits only: strtoll would also take leading blanks and a sign.
    constexpr size_t MostDigits = 18;
    if (text.empty() || text.size() > MostDigits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int64_t number = std::stoll(text);
    if (number < lowest || number > highest) {
        return false;
    }
    value = number;
    return true;
}

// "1,3" is emitters 1 and 3; empty is all of them (mask 0).
bool ParseEmitters(const std::string& text, uint32_t& mask) {
    mask = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        int64_t emitter = 0;
        if (!ParseSettingNumber(item, 1, MostLircEmitters, emitter)) {
            return false;
        }
        mask |= 1u << (emitter - 1);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
        if (start == text.size()) {
            return false;
        }
    }
    return true;
}

// RODAZIRO_LIRC_LAG_MS and RODAZIRO_LIRC_EMITTERS, for a run with a kernel IR device.
bool ReadLircSettings(PlatformOptions& options, std::string& error) {
    std::string lag = Variable(LircLagVariable);
    if (!lag.empty() &&
        !ParseSettingNumber(lag, 1, MostLircLagMilliseconds, options.lircLagMilliseconds)) {
        error = std::string(LircLagVariable) +
                " must be a whole number of milliseconds from 1 to " +
                std::to_string(MostLircLagMilliseconds) + ", not " + QuoteSetting(lag);
        return false;
    }
    std::string emitters = Variable(LircEmittersVariable);
    if (!ParseEmitters(emitters, options.lircEmitterMask)) {
        error = std::string(LircEmittersVariable) +
                " must list emitters by number, such as 1 or 1,3, not " + QuoteSetting(emitters);
        return false;
    }
    return true;
}

}  // namespace

bool ReadPlatformOptions(PlatformOptions& options, std::string& error) {
    options = PlatformOptions{};
    bool anyDevice = false;
    int lircIndex = -1;
    int serialIndex = -1;
    // A path no system call takes is refused whole, before it is echoed in other messages.
    for (const char* variable : {ComVariables[0], ComVariables[1], ComVariables[2], ComVariables[3],
                                 "RODAZIRO_SIM_RX", "RODAZIRO_SIM_TX"}) {
        std::string value = Variable(variable);
        if (value.size() >= PATH_MAX) {
            error = std::string(variable) + " must name a file in fewer than " +
                    std::to_string(PATH_MAX) + " characters, not " + QuoteSetting(value);
            return false;
        }
    }
    for (int index = 0; index < 4; ++index) {
        const char* value = std::getenv(ComVariables[index]);  // unset differs from empty
        if (value == nullptr) {
            continue;
        }
        if (std::strcmp(value, "sim") == 0) {
            options.com[index] = {ComKind::Simulated, ""};
        } else if (value[0] == '\0' || std::strcmp(value, "none") == 0) {
            options.com[index] = {ComKind::None, ""};
        } else if (NamesLircDevice(value)) {
            options.com[index] = {ComKind::Lirc, value};
            lircIndex = lircIndex < 0 ? index : lircIndex;
        } else {
            options.com[index] = {ComKind::Serial, value};
            anyDevice = true;
            serialIndex = serialIndex < 0 ? index : serialIndex;
        }
    }

    std::string clock = Variable("RODAZIRO_CLOCK");
    if (clock.empty()) {
        options.clock = anyDevice ? ClockKind::Host : ClockKind::Paced;
    } else if (clock == "paced") {
        options.clock = ClockKind::Paced;
    } else if (clock == "fast") {
        options.clock = ClockKind::Fast;
    } else if (clock == "host") {
        options.clock = ClockKind::Host;
    } else {
        error = "RODAZIRO_CLOCK must be paced, fast or host, not " + QuoteSetting(clock);
        return false;
    }
    if (anyDevice) {
        options.clock = ClockKind::Host;  // a real UART lives in real time
    }
    if (lircIndex >= 0) {
        // A kernel IR device runs on virtual time held behind the host clock; a real UART needs
        // the host clock itself, and nothing joins the two.
        std::string variable = ComVariables[lircIndex];
        std::string device = variable + "=" + options.com[lircIndex].devicePath;
        if (serialIndex >= 0) {
            error = device + " is a kernel IR device and " + ComVariables[serialIndex] + "=" +
                    options.com[serialIndex].devicePath +
                    " a serial port: the two cannot run together; use one of them";
            return false;
        }
        if (!clock.empty() && clock != "paced") {
            error = "RODAZIRO_CLOCK=" + clock + " cannot run with a kernel IR device (" + device +
                    "): it keeps its own time behind the host clock; leave RODAZIRO_CLOCK unset";
            return false;
        }
        options.clock = ClockKind::Paced;
        if (!ReadLircSettings(options, error)) {
            return false;
        }
    }

    std::string access = Variable("RODAZIRO_SIM_ACCESS_NS");
    if (!access.empty()) {
        int64_t nanoseconds = 0;
        if (!ParseSettingNumber(access, 1, MaxAccessNanoseconds, nanoseconds)) {
            error = "RODAZIRO_SIM_ACCESS_NS must be a whole number of nanoseconds from 1 to " +
                    std::to_string(MaxAccessNanoseconds) + ", not " + QuoteSetting(access);
            return false;
        }
        options.accessCost = nanoseconds * QuantaPerNanosecond;
    }

    options.sceneFile = Variable("RODAZIRO_SIM_RX");
    std::string receiverLevel = Variable("RODAZIRO_SIM_RX_LEVEL");
    if (receiverLevel == "low") {
        options.receiverActiveLow = true;
    } else if (!receiverLevel.empty() && receiverLevel != "high") {
        error = "RODAZIRO_SIM_RX_LEVEL must be high or low, not " + QuoteSetting(receiverLevel);
        return false;
    }

    options.recordingFile = Variable("RODAZIRO_SIM_TX");
    std::string wiring = Variable("RODAZIRO_SIM_TX_LEVEL");
    if (wiring.empty() || wiring == "high") {
        options.transmitterWiring = TransmitterWiring::High;
    } else if (wiring == "low") {
        options.transmitterWiring = TransmitterWiring::Low;
    } else if (wiring == "led") {
        options.transmitterWiring = TransmitterWiring::Led;
    } else {
        error = "RODAZIRO_SIM_TX_LEVEL must be high, low or led, not " + QuoteSetting(wiring);
        return false;
    }

    std::string verbose = Variable("RODAZIRO_VERBOSE");
    if (verbose == "1") {
        options.verbose = true;
    } else if (!verbose.empty() && verbose != "0") {
        error = "RODAZIRO_VERBOSE must be 0 or 1, not " + QuoteSetting(verbose);
        return false;
    }

    options.terminalType = Variable("TERM");
    options.localeUtf8 = LocaleIsUtf8();
    return true;
}

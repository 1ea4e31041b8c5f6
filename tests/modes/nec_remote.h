#pragma once

// An NEC-style remote control as the receiver sees it: a 9 ms header mark and a 4.5 ms space,
// 32 bits of a 560 us mark followed by a 560 us (0) or 1,690 us (1) space, a final mark, one
// message every 108 ms. Nothing about it is Sony, so it shows whether raw timings are kept as
// they came.

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "support/sim_session.h"

inline constexpr int NecHeaderMarkMicroseconds = 9000;
inline constexpr int NecHeaderSpaceMicroseconds = 4500;
inline constexpr int NecBitMarkMicroseconds = 560;
inline constexpr int NecZeroSpaceMicroseconds = 560;
inline constexpr int NecOneSpaceMicroseconds = 1690;
inline constexpr int NecBitCount = 32;
inline constexpr int NecPeriodMicroseconds = 108000;
// Address 0x00 and its complement, command 0x62 and its complement, least significant bit first.
inline constexpr uint32_t NecCode = 0x9D62FF00;

// Marks and spaces in microseconds, a mark first and last.
inline std::vector<int> NecMessage(uint32_t code = NecCode) {
    std::vector<int> durations = {NecHeaderMarkMicroseconds, NecHeaderSpaceMicroseconds};
    for (int bit = 0; bit < NecBitCount; ++bit) {
        durations.push_back(NecBitMarkMicroseconds);
        durations.push_back((code >> bit) & 1 ? NecOneSpaceMicroseconds : NecZeroSpaceMicroseconds);
    }
    durations.push_back(NecBitMarkMicroseconds);
    return durations;
}

inline int NecMessageMicroseconds() {
    std::vector<int> message = NecMessage();
    return std::accumulate(message.begin(), message.end(), 0);
}

inline int NecSilenceMicroseconds() {
    return NecPeriodMicroseconds - NecMessageMicroseconds();
}

// Extends the receiver's scene, which reaches up to sceneEnd, by darkness and then count
// messages one period apart; returns the moment each message begins and moves sceneEnd on.
inline std::vector<VirtualTime> AppendNecMessages(VirtualTime& sceneEnd, VirtualTime darkness,
                                                  int count) {
    std::vector<VirtualTime> starts;
    AppendSceneLight(false, darkness);
    sceneEnd += darkness;
    for (int message = 0; message < count; ++message) {
        starts.push_back(sceneEnd);
        bool light = true;
        for (int microseconds : NecMessage()) {
            AppendSceneLight(light, Microseconds(microseconds));
            light = !light;
        }
        AppendSceneLight(false, Microseconds(NecSilenceMicroseconds()));
        sceneEnd += Microseconds(NecPeriodMicroseconds);
    }
    return starts;
}

// The items of a recording of the transmitter's light, in order: positive for light, negative
// for darkness, in microseconds.
inline std::vector<int> RecordedLight(const std::string& recording) {
    std::vector<int> items;
    size_t start = 0;
    while (start < recording.size()) {
        size_t end = recording.find('\n', start);
        std::string line = recording.substr(start, end - start);
        start = end == std::string::npos ? recording.size() : end + 1;
        if (line.rfind("pulse ", 0) == 0) {
            items.push_back(std::stoi(line.substr(6)));
        } else if (line.rfind("space ", 0) == 0) {
            items.push_back(-std::stoi(line.substr(6)));
        }
    }
    return items;
}

#pragma once

// The simulated transmitter's recording read back: pulses and spaces in microseconds, and the
// Sony frames in it.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

struct LightItem {
    bool light;
    int microseconds;
};

// Items in order; consecutive items of one kind add up, as the format says.
inline std::vector<LightItem> RecordedItems(const std::string& recording) {
    std::vector<LightItem> items;
    std::istringstream lines(recording);
    std::string word;
    std::string value;
    while (lines >> word >> value) {
        if (word != "pulse" && word != "space") {
            continue;
        }
        bool light = word == "pulse";
        int microseconds = std::atoi(value.c_str());
        if (!items.empty() && items.back().light == light) {
            items.back().microseconds += microseconds;
        } else {
            items.push_back({light, microseconds});
        }
    }
    return items;
}

// One frame: its start (microseconds from the recording's start) and its elements, mark first.
struct RecordedFrame {
    long start;
    std::vector<int> elements;
};

// Frames are separated by spaces longer than any space inside a message.
inline std::vector<RecordedFrame> RecordedFrames(const std::string& recording,
                                                 int frameGapMicroseconds = 5000) {
    std::vector<RecordedFrame> frames;
    long time = 0;
    bool inFrame = false;
    for (const LightItem& item : RecordedItems(recording)) {
        if (item.light) {
            if (!inFrame) {
                frames.push_back({time, {}});
                inFrame = true;
            }
            frames.back().elements.push_back(item.microseconds);
        } else if (inFrame) {
            if (item.microseconds > frameGapMicroseconds) {
                inFrame = false;
            } else {
                frames.back().elements.push_back(item.microseconds);
            }
        }
        time += item.microseconds;
    }
    return frames;
}

// The frames of a recording as their bits: a 1.2 ms mark is a one, a 0.6 ms mark a zero.
inline std::vector<std::string> RecordedFrameBits(const std::string& recording) {
    std::vector<std::string> frames;
    for (const RecordedFrame& frame : RecordedFrames(recording)) {
        std::string bits;
        for (size_t index = 2; index < frame.elements.size(); index += 2) {
            bits += frame.elements[index] > 900 ? '1' : '0';
        }
        frames.push_back(bits);
    }
    return frames;
}

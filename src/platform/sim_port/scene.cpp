// The receiver's scene: the pulse/space text of the Linux IR tools, with key items that type on
// the keyboard at a moment of the timeline.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <vector>

#include "platform/sim_port/scene.h"

namespace {

struct SceneEdge {
    VirtualTime time;
    bool light;
};

struct SceneKey {
    VirtualTime time;
    unsigned char character;
};

struct Scene {
    std::vector<SceneEdge> edges;  // in time order; light changes at each
    size_t nextEdge = 0;
    bool light = false;
    VirtualTime end = 0;  // where appended light continues
    bool endLight = false;
    std::vector<SceneKey> keys;  // in time order
    size_t nextKey = 0;
};

Scene scene;

constexpr long long MaxSceneMicroseconds = 100000000;

bool ParseDuration(const std::string& text, VirtualTime& duration) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    long long microseconds = std::stoll(text);
    if (microseconds < 1 || microseconds > MaxSceneMicroseconds) {
        return false;
    }
    duration = microseconds * QuantaPerMicrosecond;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool UnescapeKeys(const std::string& text, std::string& keys) {
    keys.clear();
    for (size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c != '\\') {
            keys += c;
            continue;
        }
        if (++index >= text.size()) {
            return false;
        }
        switch (text[index]) {
            case 'r':
                keys += '\r';
                break;
            case 'n':
                keys += '\n';
                break;
            case 't':
                keys += '\t';
                break;
            case 's':
                keys += ' ';
                break;
            case '\\':
                keys += '\\';
                break;
            case 'x': {
                int high = index + 1 < text.size() ? HexDigit(text[index + 1]) : -1;
                int low = index + 2 < text.size() ? HexDigit(text[index + 2]) : -1;
                if (high < 0 || low < 0) {
                    return false;
                }
                keys += static_cast<char>(high * 16 + low);
                index += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

void AppendSceneLight(bool light, VirtualTime duration) {
    if (light != scene.endLight) {
        scene.edges.push_back({scene.end, light});
        scene.endLight = light;
    }
    scene.end += duration;
}

void ScheduleSceneKeys(VirtualTime time, const std::string& text) {
    std::vector<SceneKey>& keys = scene.keys;
    auto position = std::upper_bound(keys.begin() + static_cast<long>(scene.nextKey),
                                     keys.end(), time,
                                     [](VirtualTime t, const SceneKey& key) { return t < key.time; });
    std::vector<SceneKey> added;
    for (char c : text) {
        added.push_back({time, static_cast<unsigned char>(c)});
    }
    keys.insert(position, added.begin(), added.end());
}

void ResetScene() { scene = Scene(); }

bool SceneLightAt(VirtualTime time) {
    while (scene.nextEdge < scene.edges.size() && scene.edges[scene.nextEdge].time <= time) {
        scene.light = scene.edges[scene.nextEdge].light;
        ++scene.nextEdge;
    }
    return scene.light && time < scene.end;  // darkness once the scene is over
}

bool TakeDueSceneKey(VirtualTime now, unsigned char& key) {
    if (scene.nextKey >= scene.keys.size() || scene.keys[scene.nextKey].time > now) {
        return false;
    }
    key = scene.keys[scene.nextKey].character;
    ++scene.nextKey;
    return true;
}

bool NextSceneKeyTime(VirtualTime& time) {
    if (scene.nextKey >= scene.keys.size()) {
        return false;
    }
    time = scene.keys[scene.nextKey].time;
    return true;
}

bool LoadScene(const std::string& path, std::string& error) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        error = "cannot read the scene '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(input, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        std::string item = Trim(line);
        if (item.compare(0, 4, "key ") == 0 || item == "key") {
            // The text runs to the end of the line, so a # in it is typed too.
            size_t start = line.find("key") + 3;
            std::string text = start < line.size() ? line.substr(start + 1) : "";
            std::string keys;
            if (text.empty()) {
                error = where + "key without text";
                return false;
            }
            if (!UnescapeKeys(text, keys)) {
                error = where + "bad escape in key text (\\r \\n \\t \\s \\\\ \\xHH)";
                return false;
            }
            ScheduleSceneKeys(scene.end, keys);
            continue;
        }
        size_t comment = item.find('#');
        if (comment != std::string::npos) {
            item = Trim(item.substr(0, comment));
        }
        if (item.empty()) {
            continue;
        }
        std::string word;
        std::string value;
        if (item[0] == '+' || item[0] == '-') {
            word = item[0] == '+' ? "pulse" : "space";
            value = Trim(item.substr(1));
        } else {
            size_t space = item.find_first_of(" \t");
            word = item.substr(0, space);
            value = space == std::string::npos ? "" : Trim(item.substr(space));
        }
        VirtualTime duration = 0;
        if (word == "pulse" || word == "space") {
            if (!ParseDuration(value, duration)) {
                error = where + word + " needs a whole number of microseconds from 1 to " +
                        std::to_string(MaxSceneMicroseconds) + ", not '" + value + "'";
                return false;
            }
            AppendSceneLight(word == "pulse", duration);
        } else if (word == "carrier") {
            if (!ParseDuration(value, duration)) {
                error = where + "carrier needs a frequency in Hz, not '" + value + "'";
                return false;
            }
        } else {
            error = where + "expected pulse N, space N, +N, -N, carrier N or key TEXT, not '" +
                    item + "'";
            return false;
        }
    }
    return true;
}

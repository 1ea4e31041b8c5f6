// The receiver's scene: the pulse/space text of the Linux IR tools, with key items that type on
// the keyboard at a moment of the timeline.

#include <algorithm>
#include <string>

#include <vector>

#include "platform/machine/signals.h"
#include "platform/sim_port/scene.h"
#include "platform/sim_port/scene_text.h"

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

bool TakeDueSceneKey(VirtualTime now, unsigned char& key, VirtualTime& moment) {
    if (scene.nextKey >= scene.keys.size() || scene.keys[scene.nextKey].time > now) {
        return false;
    }
    key = scene.keys[scene.nextKey].character;
    moment = scene.keys[scene.nextKey].time;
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
    auto take = [](const SceneItem& item) {
        if (item.kind == SceneItemKind::Keys) {
            ScheduleSceneKeys(scene.end, item.keys);
        } else {
            AppendSceneLight(item.kind == SceneItemKind::Pulse,
                             item.microseconds * QuantaPerMicrosecond);
        }
    };
    // Before every read: a signal that ends the run ends it there, as it would later; after a
    // stop (Ctrl-Z) the reading goes on where it was.
    auto actOnSignals = [] {
        while (SignalPending()) {
            ActOnSignal();
        }
        return false;
    };
    return ReadSceneText(path, take, error, actOnSignals);
}

// The receiver's scene: the pulse/space text of the Linux IR tools, with key items that type on
// the keyboard at a moment of the timeline.

#include <algorithm>
#include <string>

#include "platform/machine.h"
#include "platform/scene_text.h"

void AppendSceneLight(bool light, VirtualTime duration) {
    Scene& scene = machine.scene;
    if (light != scene.endLight) {
        scene.edges.push_back({scene.end, light});
        scene.endLight = light;
    }
    scene.end += duration;
}

void ScheduleSceneKeys(VirtualTime time, const std::string& text) {
    std::vector<SceneKey>& keys = machine.scene.keys;
    auto position = std::upper_bound(keys.begin() + static_cast<long>(machine.scene.nextKey),
                                     keys.end(), time,
                                     [](VirtualTime t, const SceneKey& key) { return t < key.time; });
    std::vector<SceneKey> added;
    for (char c : text) {
        added.push_back({time, static_cast<unsigned char>(c)});
    }
    keys.insert(position, added.begin(), added.end());
}

bool SceneLightAt(VirtualTime time) {
    Scene& scene = machine.scene;
    while (scene.nextEdge < scene.edges.size() && scene.edges[scene.nextEdge].time <= time) {
        scene.light = scene.edges[scene.nextEdge].light;
        ++scene.nextEdge;
    }
    return scene.light && time < scene.end;  // darkness once the scene is over
}

bool LoadScene(const std::string& path, std::string& error) {
    auto take = [](const SceneItem& item) {
        if (item.kind == SceneItemKind::Keys) {
            ScheduleSceneKeys(machine.scene.end, item.keys);
        } else {
            AppendSceneLight(item.kind == SceneItemKind::Pulse,
                             item.microseconds * QuantaPerMicrosecond);
        }
    };
    if (ReadSceneText(path, take, error, pendingSignal)) {
        return true;
    }
    if (pendingSignal != 0) {
        EndForSignal();  // a signal while the scene is read ends the run as it would later
    }
    return false;
}

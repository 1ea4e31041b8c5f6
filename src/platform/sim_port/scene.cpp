// The receiver's scene: the pulse/space text of the Linux IR tools, with key items that type on
// the keyboard at a moment of the timeline.

#include <sys/stat.h>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/signals.h"
#include "platform/sim_port/scene.h"
#include "platform/sim_port/scene_text.h"

namespace scene_internal {
SteadyLight steadyLight = {std::numeric_limits<ClockMoment>::min(), false};
ClockMoment nextKeyMoment = std::numeric_limits<ClockMoment>::max();
}  // namespace scene_internal

namespace {

struct SceneEdge {
    VirtualTime time;
    bool light;
};

struct SceneKey {
    VirtualTime time;
    unsigned char character;
};

// A regular scene file's light, read a piece at a time as virtual time reaches it, so that the
// scene's length does not count in memory. The file was read whole once before the start: its
// errors stopped the start, its keys are scheduled and its end is known.
struct StreamedLight {
    SceneTextStream text;
    VirtualTime time = 0;  // where the next light item read begins
    bool light = false;    // of the last light item read
    VirtualTime fileEnd = 0;
    bool fileEndLight = false;
    std::vector<SceneEdge> appended;  // light appended after the file's end, held till it comes
};

struct Scene {
    std::vector<SceneEdge> edges;  // in time order; light changes at each
    size_t nextEdge = 0;
    bool light = false;
    VirtualTime end = 0;  // where appended light continues
    bool endLight = false;
    std::vector<SceneKey> keys;  // in time order
    size_t nextKey = 0;
    std::unique_ptr<StreamedLight> streamed;  // while the file still has light to give
};

Scene scene;

// The edges of the scene file's next piece in place of those passed; at the file's end, or
// where it no longer is what was checked before the start, the light appended after it. A file
// cut short or changed into bad text goes dark where it stops matching; a file grown gives no
// more than was checked.
void StreamMoreLight() {
    StreamedLight& streamed = *scene.streamed;
    scene.edges.clear();
    scene.nextEdge = 0;
    auto take = [&streamed](const SceneItem& item) {
        if (item.kind == SceneItemKind::Keys || streamed.time >= streamed.fileEnd) {
            return;
        }
        bool light = item.kind == SceneItemKind::Pulse;
        if (light != streamed.light) {
            scene.edges.push_back({streamed.time, light});
            streamed.light = light;
        }
        streamed.time += item.microseconds * QuantaPerMicrosecond;
    };
    std::string error;
    bool ended = false;
    bool fine = streamed.text.ReadMore(
        take, error, [] { return false; }, ended);
    if (fine && !ended && streamed.time < streamed.fileEnd) {
        return;
    }
    if (streamed.time < streamed.fileEnd) {
        scene.edges.push_back({streamed.time, false});
    }
    // The light at the file's end as checked, from which appended light goes on.
    scene.edges.push_back({streamed.fileEnd, streamed.fileEndLight});
    scene.edges.insert(scene.edges.end(), streamed.appended.begin(), streamed.appended.end());
    scene.streamed.reset();
}

void NoteNextKey() {
    scene_internal::nextKeyMoment = scene.nextKey < scene.keys.size()
                                        ? MomentOfTime(scene.keys[scene.nextKey].time)
                                        : std::numeric_limits<ClockMoment>::max();
}

// The next light asked for is worked out from the edges.
void ForgetSteadyLight() {
    scene_internal::steadyLight = {std::numeric_limits<ClockMoment>::min(), false};
}

void RecomputeSceneMoments() {
    ForgetSteadyLight();
    NoteNextKey();
}

}  // namespace

void AppendSceneLight(bool light, VirtualTime duration) {
    if (light != scene.endLight) {
        (scene.streamed ? scene.streamed->appended : scene.edges).push_back({scene.end, light});
        scene.endLight = light;
    }
    scene.end += duration;
    ForgetSteadyLight();
}

void ScheduleSceneKeys(VirtualTime time, const std::string& text) {
    std::vector<SceneKey>& keys = scene.keys;
    auto position =
        std::upper_bound(keys.begin() + static_cast<long>(scene.nextKey), keys.end(), time,
                         [](VirtualTime t, const SceneKey& key) { return t < key.time; });
    std::vector<SceneKey> added;
    for (char c : text) {
        added.push_back({time, static_cast<unsigned char>(c)});
    }
    keys.insert(position, added.begin(), added.end());
    NoteNextKey();
}

void ResetScene() {
    scene = Scene();
    RecomputeSceneMoments();
    FollowClockOrigin(RecomputeSceneMoments);
}

bool scene_internal::SceneLightFrom(ClockMoment moment) {
    VirtualTime time = TimeOfMoment(moment);
    for (;;) {
        while (scene.nextEdge < scene.edges.size() && scene.edges[scene.nextEdge].time <= time) {
            scene.light = scene.edges[scene.nextEdge].light;
            ++scene.nextEdge;
        }
        if (scene.nextEdge < scene.edges.size() || !scene.streamed) {
            break;
        }
        StreamMoreLight();
    }
    // Darkness once the scene is over, until more is appended.
    bool light = scene.light && time < scene.end;
    VirtualTime until = std::numeric_limits<VirtualTime>::max();
    if (scene.nextEdge < scene.edges.size()) {
        until = scene.edges[scene.nextEdge].time;
    }
    if (time < scene.end) {
        until = std::min(until, scene.end);
    }
    steadyLight = {MomentOfTime(until), light};
    return light;
}

bool TakeDueSceneKey(VirtualTime now, unsigned char& key, VirtualTime& moment) {
    if (scene.nextKey >= scene.keys.size() || scene.keys[scene.nextKey].time > now) {
        return false;
    }
    key = scene.keys[scene.nextKey].character;
    moment = scene.keys[scene.nextKey].time;
    ++scene.nextKey;
    NoteNextKey();
    return true;
}

bool NextSceneKeyTime(VirtualTime& time) {
    if (scene.nextKey >= scene.keys.size()) {
        return false;
    }
    time = scene.keys[scene.nextKey].time;
    return true;
}

namespace {

// Before every read: a signal that ends the run ends it there, as it would later; after a stop
// (Ctrl-Z) the reading goes on where it was.
bool ActOnSignalsWhileReading() {
    while (SignalPending()) {
        ActOnSignal();
    }
    return false;
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool LoadScene(const std::string& path, std::string& error) {
    // A FIFO or a device gives its text once: held whole, as it is read.
    bool streamed = IsRegularFile(path);
    auto take = [streamed](const SceneItem& item) {
        if (item.kind == SceneItemKind::Keys) {
            ScheduleSceneKeys(scene.end, item.keys);
            return;
        }
        bool light = item.kind == SceneItemKind::Pulse;
        VirtualTime duration = item.microseconds * QuantaPerMicrosecond;
        if (streamed) {
            // The check: only the end and the light there are kept.
            scene.endLight = light;
            scene.end += duration;
        } else {
            AppendSceneLight(light, duration);
        }
    };
    if (!ReadSceneText(path, take, error, ActOnSignalsWhileReading)) {
        return false;
    }
    if (!streamed) {
        return true;
    }
    scene.streamed = std::make_unique<StreamedLight>();
    scene.streamed->fileEnd = scene.end;
    scene.streamed->fileEndLight = scene.endLight;
    if (!scene.streamed->text.Open(path, error, ActOnSignalsWhileReading)) {
        scene.streamed.reset();
        return false;
    }
    ForgetSteadyLight();
    return true;
}

// The receiver's scene: the pulse/space text of the Linux IR tools, with key items that type on
// the keyboard at a moment of the timeline.

#include <sys/stat.h>
#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ground/signals.h"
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

// A scene that is no regular file (a pipe, a FIFO) gives its text once, so it is held whole from
// the check on; no more than this many items, so that an endless writer cannot take all memory.
constexpr int64_t MaxHeldSceneItems = 100000;

// A regular scene file's light, read a piece at a time as virtual time reaches it, so that the
// scene's length does not count in memory. The file was read whole once before the start: its
// errors stopped the start, its keys are counted and its end is known.
struct StreamedLight {
    SceneTextStream text;
    VirtualTime time = 0;  // where the next light item read begins
    bool light = false;    // of the last light item read
    VirtualTime fileEnd = 0;
    bool fileEndLight = false;
    std::vector<SceneEdge> appended;  // light appended after the file's end, held till it comes
};

// A key item of a regular scene file, with its characters still to type.
struct FileKeys {
    VirtualTime time;
    std::string characters;
};

// The key items of a regular scene file, read by a reading of the file of their own as they are
// due, one piece of the file at a time: however many keys it types, they do not count in memory
// either. The check before the start counted them; a file changed since types its keys as it
// now is, but no more of them than were checked, and none after the end that was checked.
struct StreamedKeys {
    SceneTextStream text;
    VirtualTime time = 0;  // where the next item read begins
    VirtualTime fileEnd = 0;
    int64_t itemsLeft = 0;  // checked, not yet read
};

struct Scene {
    std::vector<SceneEdge> edges;  // in time order; light changes at each
    size_t nextEdge = 0;
    bool light = false;
    VirtualTime end = 0;  // where appended light continues
    bool endLight = false;
    std::vector<SceneKey> keys;  // scheduled, in time order
    size_t nextKey = 0;
    std::unique_ptr<StreamedLight> streamed;     // while the file still has light to give
    std::deque<FileKeys> fileKeys;               // read from the file, not yet typed whole
    size_t fileKeyTyped = 0;                     // characters of the first typed already
    std::unique_ptr<StreamedKeys> streamedKeys;  // while the file still has keys to give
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

// The key items of the file's next piece that has any, or of none once it has no more.
void StreamMoreKeys() {
    StreamedKeys& streamed = *scene.streamedKeys;
    auto take = [&streamed](const SceneItem& item) {
        if (item.kind != SceneItemKind::Keys) {
            streamed.time += item.microseconds * QuantaPerMicrosecond;
        } else if (streamed.itemsLeft > 0 && streamed.time <= streamed.fileEnd) {
            scene.fileKeys.push_back({streamed.time, item.keys});
            --streamed.itemsLeft;
        }
    };
    std::string error;
    bool ended = false;
    bool fine = streamed.text.ReadMore(
        take, error, [] { return false; }, ended);
    if (!fine || ended || streamed.itemsLeft == 0 || streamed.time > streamed.fileEnd) {
        scene.streamedKeys.reset();
    }
}

// The file's next key item, read as far as that takes; null when it types no more.
const FileKeys* NextFileKeys() {
    while (scene.fileKeys.empty() && scene.streamedKeys) {
        StreamMoreKeys();
    }
    return scene.fileKeys.empty() ? nullptr : &scene.fileKeys.front();
}

// Of the file's keys and those scheduled, the next one: the file's first at the same moment.
bool NextKeyIsTheFiles() {
    const FileKeys* fileKeys = NextFileKeys();
    if (fileKeys == nullptr) {
        return false;
    }
    return scene.nextKey >= scene.keys.size() || fileKeys->time <= scene.keys[scene.nextKey].time;
}

bool NextKeyTime(VirtualTime& time) {
    if (NextKeyIsTheFiles()) {
        time = scene.fileKeys.front().time;
        return true;
    }
    if (scene.nextKey < scene.keys.size()) {
        time = scene.keys[scene.nextKey].time;
        return true;
    }
    return false;
}

void NoteNextKey() {
    VirtualTime time = 0;
    scene_internal::nextKeyMoment =
        NextKeyTime(time) ? MomentOfTime(time) : std::numeric_limits<ClockMoment>::max();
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
    VirtualTime next = 0;
    if (!NextKeyTime(next) || next > now) {
        return false;
    }
    moment = next;
    if (NextKeyIsTheFiles()) {
        const std::string& characters = scene.fileKeys.front().characters;
        key = static_cast<unsigned char>(characters[scene.fileKeyTyped++]);
        if (scene.fileKeyTyped == characters.size()) {
            scene.fileKeys.pop_front();
            scene.fileKeyTyped = 0;
        }
    } else {
        key = scene.keys[scene.nextKey++].character;
    }
    NoteNextKey();
    return true;
}

bool NextSceneKeyTime(VirtualTime& time) {
    return NextKeyTime(time);
}

size_t SceneKeysHeld() {
    size_t held = scene.keys.size() - scene.nextKey;
    for (const FileKeys& keys : scene.fileKeys) {
        held += keys.characters.size();
    }
    return held - scene.fileKeyTyped;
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
    int64_t keyItems = 0;
    int64_t heldItems = 0;
    auto take = [streamed, &keyItems, &heldItems](const SceneItem& item) {
        if (!streamed) {
            heldItems +=
                item.kind == SceneItemKind::Keys ? static_cast<int64_t>(item.keys.size()) : 1;
            if (heldItems > MaxHeldSceneItems) {
                return;  // the reading stops at its next look
            }
        }
        if (item.kind == SceneItemKind::Keys) {
            // The check of a file only counts them: they are read again as they are due.
            if (streamed) {
                ++keyItems;
            } else {
                ScheduleSceneKeys(scene.end, item.keys);
            }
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
    auto interrupted = [&heldItems] {
        ActOnSignalsWhileReading();
        return heldItems > MaxHeldSceneItems;
    };
    if (!ReadSceneText(path, take, error, interrupted)) {
        if (heldItems > MaxHeldSceneItems) {
            error = "the scene '" + path +
                    "' is no regular file (a pipe, a FIFO), so it is held whole before the "
                    "start, and it has more than " +
                    std::to_string(MaxHeldSceneItems) +
                    " pulses, spaces and typed keys: write it to a file and name that";
        }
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
    if (keyItems > 0) {
        scene.streamedKeys = std::make_unique<StreamedKeys>();
        scene.streamedKeys->fileEnd = scene.end;
        scene.streamedKeys->itemsLeft = keyItems;
        if (!scene.streamedKeys->text.Open(path, error, ActOnSignalsWhileReading)) {
            scene.streamedKeys.reset();
            return false;
        }
        NoteNextKey();
    }
    return true;
}

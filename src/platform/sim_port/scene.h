#pragma once

// The light that falls on the simulated receiver, and the keys the scene types, on the timeline
// of virtual time. The keyboard takes the keys through the run (top/run.cpp), which hands it
// TakeDueSceneKey, NextSceneKeyTime and the moment of the next key.

#include <cstddef>
#include <string>

#include "platform/ground/virtual_clock.h"

// Forgets the scene: darkness and no keys, for the next run.
void ResetScene();

// Reads a scene file; on a bad line returns false with "file:line: reason".
bool LoadScene(const std::string& path, std::string& error);

namespace scene_internal {
// Read only by the inline functions below, written by scene.cpp: a polling loop asks for the
// light, and a capture for a due key, in every sample. The light stays as it is until the
// scene's next change. Both are moments, worked out anew when the clock's origin moves.
struct SteadyLight {
    ClockMoment until;  // before this moment the light is `light`
    bool light;
};
extern SteadyLight steadyLight;
// The moment of the next key the scene types; the last moment when it types no more.
extern ClockMoment nextKeyMoment;

// Moves on to the light at a moment at or after `until`; scene.cpp.
bool SceneLightFrom(ClockMoment moment);
}  // namespace scene_internal

// Whether light falls on the receiver at a moment; moments are asked in time order.
[[gnu::always_inline]] inline bool SceneLightAt(ClockMoment moment) {
    if (moment < scene_internal::steadyLight.until) [[likely]] {
        return scene_internal::steadyLight.light;
    }
    return scene_internal::SceneLightFrom(moment);
}

// Whether the scene has a key to type at this moment.
inline bool SceneKeyDue(ClockMoment now) {
    return now >= scene_internal::nextKeyMoment;
}

// The next key the scene types and its moment, once that has come: false while none is due.
bool TakeDueSceneKey(VirtualTime now, unsigned char& key, VirtualTime& moment);

// The moment of the next key the scene types; false when it types no more.
bool NextSceneKeyTime(VirtualTime& time);

// For tests (platform/platform.h). Extends the receiver's scene: light (or darkness) for a
// duration after what it already holds.
void AppendSceneLight(bool light, VirtualTime duration);
// Types text at a moment of virtual time.
void ScheduleSceneKeys(VirtualTime time, const std::string& text);
// The characters the scene still has to type that it holds in memory.
size_t SceneKeysHeld();

#pragma once

// The light that falls on the simulated receiver, and the keys the scene types, on the timeline
// of virtual time. AppendSceneLight and ScheduleSceneKeys (platform/platform.h) extend it.

#include <string>

#include "platform/platform.h"

// Forgets the scene: darkness and no keys, for the next run.
void ResetScene();

// Reads a scene file; on a bad line returns false with "file:line: reason".
bool LoadScene(const std::string& path, std::string& error);

// Whether light falls on the receiver at a moment; moments are asked in time order.
bool SceneLightAt(VirtualTime time);

// The next key the scene types and its moment, once that has come: false while none is due.
bool TakeDueSceneKey(VirtualTime now, unsigned char& key, VirtualTime& moment);

// The moment of the next key the scene types; false when it types no more.
bool NextSceneKeyTime(VirtualTime& time);

#pragma once

// Light edges on virtual time as the pulse and space items of the Linux IR tools: each edge
// rounded to the nearest microsecond, an item that rounds to nothing joined with its neighbours,
// items of one kind added up. The simulated port's recording and the light sent to a kernel IR
// device both count it so, which makes them the same.

#include <cstdint>

#include "platform/ground/virtual_time.h"

struct LightItems {
    bool light = false;
    int64_t lastEdgeMicroseconds = 0;
    char pendingKind = 0;  // 'p' or 's', 0 for none; the last item, which may still grow
    int64_t pendingMicroseconds = 0;
};

// An edge of the light; `complete(kind, microseconds)` takes the pending item once an item of the
// other kind follows it.
template <typename Complete>
void AddLightEdge(LightItems& items, VirtualTime time, bool light, Complete complete) {
    if (light == items.light) {
        return;
    }
    items.light = light;
    int64_t microseconds = (time + QuantaPerMicrosecond / 2) / QuantaPerMicrosecond;
    int64_t duration = microseconds - items.lastEdgeMicroseconds;
    items.lastEdgeMicroseconds = microseconds;
    char kind = light ? 's' : 'p';  // the item that this edge ends
    if (duration <= 0) {
        return;  // shorter than a microsecond: its neighbours join
    }
    if (items.pendingKind == kind) {
        items.pendingMicroseconds += duration;
        return;
    }
    if (items.pendingKind != 0) {
        complete(items.pendingKind, items.pendingMicroseconds);
    }
    items.pendingKind = kind;
    items.pendingMicroseconds = duration;
}

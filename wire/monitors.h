#pragma once

// The one check of a monitor layout (MonitorArea), made by the host on what
// the window sends and by the window before it sends: a layout that fails
// would be refused by the server or could not be drawn.

#include "messages.h"

#include <vector>

namespace wire {

// At most this many monitors: what RDP's monitor data can carry.
constexpr size_t kMaxMonitors = 16;

// True when the layout can be sent: 1 to kMaxMonitors monitors, each 200 to
// kMaxSide on a side and within kMaxSide of the origin, exactly one primary
// and that at 0,0, no two overlapping, and all within a desktop of at most
// kMaxSide on a side. Otherwise false and why (a fixed text) in *why.
bool CheckLayout(const std::vector<MonitorArea>& monitors, const char** why = nullptr);

// The smallest rectangle holding them all (call on a checked layout).
struct Extent {
    int32_t left = 0, top = 0;
    uint32_t width = 0, height = 0;
};
Extent LayoutBounds(const std::vector<MonitorArea>& monitors);

} // namespace wire

#pragma once
// Where the indicator goes: under the text caret (or above it when there is
// no room below), near the bottom of the window being dictated into when no
// caret is known, or near the bottom of the screen for the large indicator;
// always inside the monitor's work area with a margin.
//
// Pure functions; any thread.

#include <optional>
#include <vector>

#include "platform/indicator.h"

namespace orlato {

// The top-left corner of the body (the image's shadow margin not counted)
// and the side it slides in from: -1 when it sits below the caret, +1 when
// it sits above the caret or at the bottom of a window or the screen.
struct Placement {
    ScreenPoint position;
    int direction = 1;
    bool operator==(const Placement&) const = default;
};

// The body's size in pixels.
struct BodySize {
    int width = 0;
    int height = 0;
};

// DPI / 96 with the DPI kept within 96 to 960; 1 when the DPI is unknown.
double monitor_scale(std::optional<int> dpi);

// Whether images built for `built` must be rebuilt for `wanted`.
bool scale_differs(double built, double wanted);

// The monitor nearest to the point (the one holding it, when any does);
// null when there are none.
const MonitorInfo* nearest_monitor(const std::vector<MonitorInfo>& monitors, ScreenPoint point);

// The monitor that shows most of the window; the primary one (or the first)
// when there is no window or it lies on none of them; null when there are
// no monitors.
const MonitorInfo* window_monitor(const std::vector<MonitorInfo>& monitors,
                                  const std::optional<ScreenRect>& window);

// The points a caret and a window are placed from: the caret's left-bottom
// corner and the middle of the window's bottom edge.
ScreenPoint caret_anchor(const ScreenRect& caret);
ScreenPoint window_anchor(const ScreenRect& window);

Placement caret_placement(const ScreenRect& caret, const ScreenRect& work, double scale, BodySize body);
Placement window_placement(const ScreenRect& window, const ScreenRect& work, double scale, BodySize body);
Placement screen_placement(const ScreenRect& work, double scale, BodySize body);

}  // namespace orlato

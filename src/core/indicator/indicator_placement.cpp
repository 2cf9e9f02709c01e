#include "core/indicator/indicator_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orlato {
namespace {

int scaled(double pixels, double scale) {
    return static_cast<int>(std::lround(pixels * scale));
}

// Keeps `value` within [low, high]; when the range is empty (a work area
// narrower than the pill) the low end wins, so the pill starts at the
// work area's left or top edge.
int keep_within(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

struct Bounds {
    int left, top, right, bottom;
};

// The positions the body's top-left corner may take inside the work area.
Bounds allowed(const ScreenRect& work, double scale, BodySize body) {
    const int margin = scaled(8, scale);
    return {work.left + margin, work.top + margin, work.right - body.width - margin,
            work.bottom - body.height - margin};
}

long long distance_squared(const ScreenRect& rect, ScreenPoint point) {
    const long long dx =
        point.x < rect.left ? rect.left - point.x : (point.x >= rect.right ? point.x - rect.right + 1 : 0);
    const long long dy =
        point.y < rect.top ? rect.top - point.y : (point.y >= rect.bottom ? point.y - rect.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

long long overlap(const ScreenRect& a, const ScreenRect& b) {
    const long long width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

double monitor_scale(std::optional<int> dpi) {
    if (!dpi || *dpi <= 0) return 1;
    return std::clamp(*dpi, 96, 960) / 96.0;
}

bool scale_differs(double built, double wanted) {
    return std::abs(built - wanted) >= 0.01;
}

const MonitorInfo* nearest_monitor(const std::vector<MonitorInfo>& monitors, ScreenPoint point) {
    const MonitorInfo* best = nullptr;
    long long best_distance = std::numeric_limits<long long>::max();
    for (const MonitorInfo& monitor : monitors) {
        const long long distance = distance_squared(monitor.bounds, point);
        if (distance < best_distance) {
            best = &monitor;
            best_distance = distance;
        }
    }
    return best;
}

const MonitorInfo* window_monitor(const std::vector<MonitorInfo>& monitors,
                                  const std::optional<ScreenRect>& window) {
    if (monitors.empty()) return nullptr;
    const MonitorInfo* best = nullptr;
    long long best_overlap = 0;
    for (const MonitorInfo& monitor : monitors) {
        const long long shared = window ? overlap(monitor.bounds, *window) : 0;
        if (shared > best_overlap) {
            best = &monitor;
            best_overlap = shared;
        }
    }
    if (best) return best;
    const auto primary = std::ranges::find_if(monitors, &MonitorInfo::primary);
    return primary != monitors.end() ? &*primary : &monitors.front();
}

ScreenPoint caret_anchor(const ScreenRect& caret) {
    return {caret.left, caret.bottom};
}

ScreenPoint window_anchor(const ScreenRect& window) {
    return {window.left + (window.right - window.left) / 2, window.bottom};
}

Placement caret_placement(const ScreenRect& caret, const ScreenRect& work, double scale, BodySize body) {
    const Bounds bounds = allowed(work, scale, body);
    const int spacing = scaled(6, scale);
    const int below = caret.bottom + spacing;
    const int above = caret.top - body.height - spacing;
    // Below is preferred; above only when below does not fit and above does.
    const bool go_below = below <= bounds.bottom || above < bounds.top;
    return Placement{{keep_within(caret.left, bounds.left, bounds.right),
                      keep_within(go_below ? below : above, bounds.top, bounds.bottom)},
                     go_below ? -1 : 1};
}

Placement window_placement(const ScreenRect& window, const ScreenRect& work, double scale, BodySize body) {
    const Bounds bounds = allowed(work, scale, body);
    const int x = window.left + (window.right - window.left - body.width) / 2;
    const int y = window.bottom - body.height - scaled(28, scale);
    return Placement{{keep_within(x, bounds.left, bounds.right), keep_within(y, bounds.top, bounds.bottom)},
                     1};
}

Placement screen_placement(const ScreenRect& work, double scale, BodySize body) {
    const Bounds bounds = allowed(work, scale, body);
    const int x = work.left + (work.right - work.left - body.width) / 2;
    const int y = work.bottom - body.height - scaled(48, scale);
    return Placement{{keep_within(x, bounds.left, bounds.right), keep_within(y, bounds.top, bounds.bottom)},
                     1};
}

}  // namespace orlato

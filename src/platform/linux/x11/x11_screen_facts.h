#pragma once
// What the listening indicator needs to know about an X11 screen: its
// monitors with their work areas and DPI, and the rectangle of the window in
// front. Shared by the indicator's desktop on the host thread and the caret
// tracker's thread, each with its own connection.

#include "platform/indicator.h"
#include "platform/linux/x11/x11_headers.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/x11/x11_connection.h"

namespace orlato::x11 {

// The monitors RandR reports, or the whole root window when it reports none.
std::vector<MonitorInfo> screen_monitors(Display* display);

// The DPI of a monitor from its size in pixels and millimetres, when the
// millimetres look like a real screen's; else the user's Xft.dpi from the
// resource database string (RESOURCE_MANAGER), when set.
std::optional<int> monitor_dpi(int width_px, int height_px, int width_mm, int height_mm,
                               std::string_view resources);

// The Xft.dpi value of a resource database string, if it holds a sensible one.
std::optional<int> xft_dpi(std::string_view resources);

// The window the user works in: _NET_ACTIVE_WINDOW, else the top-level
// window of the input focus. None when there is neither.
Window active_window(Display* display, const Atoms& atoms);

// The rectangle of the active window in root coordinates, with the window
// manager's frame when it names one (_NET_FRAME_EXTENTS). Nothing when there
// is no active window or it has just gone away.
std::optional<ScreenRect> active_window_rect(Display* display, const Atoms& atoms);

// The child of the root that contains `window` (the window itself for a
// child of the root); None when the window does not exist.
Window root_child(Display* display, Window window);

}  // namespace orlato::x11

#pragma once
// The listening indicator's desktop on Windows: layered, click-through,
// topmost tool windows updated with UpdateLayeredWindow, the monitors with
// their effective DPI, the foreground window, the accent colour from the
// Explorer settings, and caret trackers (caret_tracker_win32.h).
//
// Host thread: the desktop and every surface it makes belong to the thread
// that created them, whose message loop runs the surfaces' timers.

#include <memory>

#include "platform/indicator.h"

namespace orlato {

std::unique_ptr<IndicatorDesktop> make_win32_indicator_desktop();

}  // namespace orlato

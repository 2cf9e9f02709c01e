#pragma once
// The effective DPI of a monitor, which the tray menu and the listening
// indicator both size themselves by.
//
// Any thread.

#include <windows.h>

#include <optional>

namespace orlato {

// GetDpiForMonitor's effective DPI, or nothing where shcore.dll (Windows 8.1
// and later) or the answer is missing.
std::optional<UINT> effective_monitor_dpi(HMONITOR monitor);

}  // namespace orlato

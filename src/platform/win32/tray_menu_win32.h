#pragma once
// The tray icon's popup menu: built anew from core's Menu data each time it
// opens, placed at the pointer within the work area of its monitor, and
// tracked with TrackPopupMenu until the user chooses or leaves.
//
// Host thread only. While the menu is tracked, its modal loop dispatches the
// host's posted messages to the host window's procedure
// (host_platform_win32.cpp hands them to on_message_during_menu).

#include <windows.h>

#include <optional>

#include "platform/tray.h"

namespace orlato {

// Pixel rectangles with exclusive right and bottom edges, as RECT.
struct PixelRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

struct MenuPlacement {
    long x = 0;
    long y = 0;
    // The menu opens to the left of the point (TPM_RIGHTALIGN) and above it
    // (TPM_BOTTOMALIGN).
    bool right_align = false;
    bool bottom_align = false;
};

// Where the menu opens for a pointer at (x, y) on a monitor whose bounds and
// work area are given, at the monitor's effective DPI. A side of the work
// area that differs from the monitor's edge holds a taskbar; the menu keeps
// a margin of DPI / 12 pixels (DPI clamped to 96..960) away from it.
MenuPlacement place_menu(long x, long y, const PixelRect& monitor, const PixelRect& work, unsigned dpi);

// Shows the menu at the pointer for the owner window and returns the chosen
// id; nothing when the user chose nothing or the menu could not be built.
std::optional<int> track_tray_menu(HWND owner, const Menu& menu);

}  // namespace orlato

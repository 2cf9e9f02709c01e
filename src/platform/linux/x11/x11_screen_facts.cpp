/*
 * Answers where the monitors are, what DPI they have and which window is in front, by asking the X
 * server afresh on each call and keeping nothing in between. screen_monitors reads the work area
 * and the resource string once, then combines them with each monitor's bounds and millimetres;
 * with no monitors from RandR it builds one entry from the whole screen. active_window_rect takes
 * its window from active_window, turns the geometry into root coordinates and widens it by the
 * frame. Missing or malformed properties come back from cardinals as an empty list, which is what
 * leads callers to their fallbacks.
 */
#include "platform/linux/x11/x11_screen_facts.h"
#include "platform/linux/x11/x11_headers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/x11/x11_windows.h"

namespace orlato::x11 {

namespace {

// Screens report millimetres that are not a screen's at all: 0, or a
// projector's and some virtual machines' tiny "aspect ratio" sizes such as
// 16 x 9 or 160 x 90. A size is believed when it gives a DPI a real screen
// has, the same both ways.
constexpr double k_least_dpi = 60;
constexpr double k_most_dpi = 600;
// Only the width is held against this; the height merely has to be positive, since comparing the
// two DPIs catches a height that does not fit.
constexpr int k_least_mm = 180;

std::vector<long> cardinals(Display* display, Window window, Atom name) {
    Property value;
    if (read_property(display, window, name, false, 4096, value) != PropertyRead::Ok || value.format != 32)
        return {};
    // Items are taken as 4 bytes each and copied with memcpy, so the byte buffer needs no
    // alignment. They are widened unsigned: where long has 64 bits, -1 arrives as 4294967295, and
    // becomes -1 again only when the caller narrows it to int.
    std::vector<long> out(value.bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t item = 0;
        std::memcpy(&item, value.bytes.data() + i * 4, 4);
        out[i] = static_cast<long>(item);
    }
    return out;
}

// Xlib fetched this string when the connection was opened, so later changes to the resources do
// not show on the same connection. Null, when there are none, becomes an empty string in which
// xft_dpi finds no key.
std::string resource_string(Display* display) {
    const char* resources = XResourceManagerString(display);
    return resources != nullptr ? resources : "";
}

// The work area of the current desktop from _NET_WORKAREA; the whole root
// when the window manager does not name one.
ScreenRect work_area(Display* display, ScreenRect root) {
    const Window root_window = DefaultRootWindow(display);
    const std::vector<long> area =
        cardinals(display, root_window, XInternAtom(display, "_NET_WORKAREA", False));
    const std::vector<long> current =
        cardinals(display, root_window, XInternAtom(display, "_NET_CURRENT_DESKTOP", False));
    std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current[0]);
    // The property holds four values per desktop. With 8 values, desktop 1 starts at index 4;
    // desktop 2 would need 12, so the first desktop's area is used instead.
    if ((desktop + 1) * 4 > area.size()) desktop = 0;
    if (area.size() < 4) return root;
    const long* a = area.data() + desktop * 4;
    // The property gives x, y, width, height, while ScreenRect wants edges: 0, 27, 1920, 1053
    // becomes 0, 27, 1920, 1080.
    return {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[0] + a[2]),
            static_cast<int>(a[1] + a[3])};
}

// The part of the monitor inside the work area. _NET_WORKAREA is one
// rectangle over all monitors, so this is the best an X11 desktop tells;
// when the two do not meet, the whole monitor counts.
ScreenRect monitor_work(ScreenRect bounds, ScreenRect work) {
    // With a work area of 0, 27, 3840, 1080, a right-hand monitor of 1920, 0, 3840, 1080 is cut to
    // 1920, 27, 3840, 1080.
    const ScreenRect cut{std::max(bounds.left, work.left), std::max(bounds.top, work.top),
                         std::min(bounds.right, work.right), std::min(bounds.bottom, work.bottom)};
    if (cut.right <= cut.left || cut.bottom <= cut.top) return bounds;
    return cut;
}

}  // namespace

std::optional<int> xft_dpi(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    std::size_t at = 0;
    while ((at = resources.find(key, at)) != std::string_view::npos) {
        // The key counts only at the start of a line, so a longer resource name that merely ends
        // in it is passed over and the search goes on behind it.
        if (at == 0 || resources[at - 1] == '\n') {
            // strtod needs a terminated string, which a string_view does not promise, hence the
            // short copy. It skips blanks before the number and stops at the first character that
            // does not belong to it.
            const std::string value(resources.substr(at + key.size(), 32));
            const double dpi = std::strtod(value.c_str(), nullptr);
            if (dpi >= k_least_dpi && dpi <= 1000) return static_cast<int>(std::lround(dpi));
            // The first line with the key decides: a value out of range or not a number ends the
            // search, even if another such line follows.
            return std::nullopt;
        }
        at += key.size();
    }
    return std::nullopt;
}

std::optional<int> monitor_dpi(int width_px, int height_px, int width_mm, int height_mm,
                               std::string_view resources) {
    if (width_mm >= k_least_mm && height_mm > 0 && width_px > 0 && height_px > 0) {
        // 1920 x 1080 pixels on 509 x 286 mm give 95.8 across and 95.9 down, so 96 is returned.
        // The same pixels on 1600 x 900 mm give 30.5, below the least DPI, and the resource string
        // is asked instead.
        const double across = width_px * 25.4 / width_mm;
        const double down = height_px * 25.4 / height_mm;
        if (across >= k_least_dpi && across <= k_most_dpi && std::abs(across - down) <= across * 0.15)
            return static_cast<int>(std::lround(across));
    }
    return xft_dpi(resources);
}

std::vector<MonitorInfo> screen_monitors(Display* display) {
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const ScreenRect whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    const ScreenRect work = work_area(display, whole);
    const std::string resources = resource_string(display);
    std::vector<MonitorInfo> out;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(display, &event_base, &error_base)) {
        int count = 0;
        // True asks for active monitors only. The array belongs to the caller and is released
        // below, after the fields needed have been copied out.
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            MonitorInfo info;
            info.bounds = {m.x, m.y, m.x + m.width, m.y + m.height};
            info.work = monitor_work(info.bounds, work);
            info.dpi = monitor_dpi(m.width, m.height, m.mwidth, m.mheight, resources);
            info.primary = m.primary != 0;
            out.push_back(info);
        }
        if (monitors != nullptr) XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
        MonitorInfo info;
        info.bounds = whole;
        info.work = monitor_work(whole, work);
        // The right and bottom edges serve as width and height here because the whole screen
        // starts at 0, 0.
        info.dpi = monitor_dpi(whole.right, whole.bottom, DisplayWidthMM(display, screen),
                               DisplayHeightMM(display, screen), resources);
        info.primary = true;
        out.push_back(info);
    }
    // Without a primary output named, the first monitor serves as one.
    if (std::none_of(out.begin(), out.end(), [](const MonitorInfo& m) { return m.primary; }))
        out.front().primary = true;
    return out;
}

// Climbs from parent to parent until the next one up is the root. Each step is a separate request,
// so the tree can change in between; the limit of 64 steps guarantees an end, and running into it
// gives None. The root itself has no parent and is returned as it is.
Window root_child(Display* display, Window window) {
    const Window root_window = DefaultRootWindow(display);
    ErrorTrap trap(display);
    for (int depth = 0; depth < 64 && window != None; ++depth) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return None;
        // Only the parent matters, but Xlib allocates the list of children on every step and
        // leaves freeing it to the caller.
        if (children != nullptr) XFree(children);
        if (parent == root_window || parent == None) return window;
        window = parent;
    }
    return None;
}

Window active_window(Display* display, const Atoms& atoms) {
    const Window root = DefaultRootWindow(display);
    const std::vector<long> active = cardinals(display, root, atoms.net_active_window);
    // The property can still name a window that has been closed, so it is believed only if the
    // window exists; otherwise the input focus is asked.
    if (!active.empty() && active[0] != 0 && window_exists(display, static_cast<Window>(active[0])))
        return static_cast<Window>(active[0]);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None and PointerRoot are special focus values rather than windows, and focus on the root
    // means that no application window has it.
    if (focus == None || focus == PointerRoot || focus == root) return None;
    return top_level(display, atoms, focus);
}

std::optional<ScreenRect> active_window_rect(Display* display, const Atoms& atoms) {
    const Window window = active_window(display, atoms);
    if (window == None) return std::nullopt;
    ErrorTrap trap(display);
    Window root = None, child = None;
    int x = 0, y = 0, root_x = 0, root_y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    // XGetGeometry reports a position relative to the parent, which under a window manager is
    // often a frame window. Translating the window's own 0, 0 gives the position on the root, so x
    // and y above go unused.
    if (!XTranslateCoordinates(display, window, root, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
    if (trap.failed()) return std::nullopt;
    ScreenRect rect{root_x, root_y, root_x + static_cast<int>(width), root_y + static_cast<int>(height)};
    // left, right, top, bottom
    const std::vector<long> frame =
        cardinals(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False));
    // A window at 100, 100, 900, 700 with extents 4, 4, 30, 4 becomes 96, 70, 904, 704. Without
    // exactly four values the rectangle stays that of the window alone.
    if (frame.size() == 4) {
        rect.left -= static_cast<int>(frame[0]);
        rect.right += static_cast<int>(frame[1]);
        rect.top -= static_cast<int>(frame[2]);
        rect.bottom += static_cast<int>(frame[3]);
    }
    return rect;
}

}  // namespace orlato::x11

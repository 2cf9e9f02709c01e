#pragma once
// The facts the listening indicator asks about on every frame or every few
// ticks (is a compositor running, the monitors and work area, the stacking
// of the top-level windows, the active window) change rarely, and asking
// the X server for them is a round trip each time that wakes the server and
// the host thread. The watch holds a connection of its own on which the X
// server reports each change as an event, and counts the changes; the
// indicator keeps its answers until the count moves.
//
// Host thread only. The events are read by a source on the thread's default
// GLib context, and before each question (catch_up), so that a change the
// server has already sent is never missed for want of a loop iteration.

#include "platform/linux/x11/x11_headers.h"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace orlato::x11 {

class ScreenWatch {
public:
    // Nothing when the second connection cannot be opened; the indicator
    // then asks the server every time, as it did before it watched.
    static std::unique_ptr<ScreenWatch> open();
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Reads every event the server has sent, without waiting for more.
    void catch_up();

    // Whether a compositing manager owns _NET_WM_CM_S<screen>.
    bool composited();
    // Moves when the monitors, the work area or the current desktop change.
    std::uint64_t screens_changes();
    // Moves when a top-level window is made, mapped, unmapped, moved,
    // restacked, reparented or destroyed, when _NET_ACTIVE_WINDOW changes,
    // and when the window given to follow_window changes or goes.
    std::uint64_t stacking_changes();

    // The top-level windows are watched only while some indicator shows:
    // on a busy desktop their events would otherwise wake the host for
    // nothing. Counted, one call to stop for each call to start.
    void start_stacking();
    void stop_stacking();

    bool watching_stacking() const { return m_stacking_watchers > 0; }

    // The window whose geometry, frame and life the cached answers depend
    // on; the one before is let go.
    void follow_window(Window window);

    // What names the window in front, for the cached answers to be keyed
    // by: _NET_ACTIVE_WINDOW, read again only after a change of stacking;
    // without it the input focus, which has no event to watch and is asked
    // each time (one round trip). None when there is neither.
    Window active_key();

private:
    explicit ScreenWatch(Display* display);
    void select_root();
    void take(const XEvent& event);
    static gboolean on_readable(gint, GIOCondition, gpointer self);

    Display* m_display;
    Window m_root;
    Atom m_compositor_selection = None;
    Atom m_workarea = None, m_current_desktop = None, m_active_window = None, m_frame_extents = None;
    int m_xfixes_events = -1;
    int m_randr_events = -1;
    bool m_composited = false;
    std::uint64_t m_screens = 0;
    std::uint64_t m_stacking = 0;
    int m_stacking_watchers = 0;
    Window m_followed = None;
    Window m_net_active = None;
    std::uint64_t m_net_active_read = ~std::uint64_t{0};
    GSource* m_source = nullptr;
};

}  // namespace orlato::x11

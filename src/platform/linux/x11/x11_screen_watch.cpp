/*
 * Listens on its own X connection for changes to monitors, work area, compositor and window
 * stacking, so that callers need not ask the server repeatedly. Events become two counters and one
 * flag: a caller keeps the last count it saw and asks again for the details when the number
 * differs. The queue is drained both by a GLib source when the socket turns readable and by the
 * query methods before they answer. Stacking events from the root are selected only while at least
 * one start_stacking has not been matched by stop_stacking.
 */
#include "platform/linux/x11/x11_screen_watch.h"
#include "platform/linux/x11/x11_headers.h"

#include <glib-unix.h>

#include <cstring>
#include <string>

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_windows.h"

namespace orlato::x11 {

std::unique_ptr<ScreenWatch> ScreenWatch::open() {
    auto display = open_display();
    if (!display) return nullptr;
    return std::unique_ptr<ScreenWatch>(new ScreenWatch(*display));
}

ScreenWatch::ScreenWatch(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {
    const int screen = DefaultScreen(display);
    // The selection's name ends in the screen number, _NET_WM_CM_S0 for screen 0; a compositor
    // shows that it is running by owning it.
    m_compositor_selection =
        XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
    m_workarea = XInternAtom(display, "_NET_WORKAREA", False);
    m_current_desktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    m_active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    m_frame_extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    int error_base = 0;
    if (XFixesQueryExtension(display, &m_xfixes_events, &error_base)) {
        int major = 0, minor = 0;
        if (XFixesQueryVersion(display, &major, &minor) && major >= 1)
            XFixesSelectSelectionInput(display, m_root, m_compositor_selection,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        else
            m_xfixes_events = -1;
    } else {
        // A base of -1 makes take skip the extension's events. Without XFixes the compositor flag
        // keeps the answer read further down in this constructor.
        m_xfixes_events = -1;
    }
    if (XRRQueryExtension(display, &m_randr_events, &error_base))
        XRRSelectInput(display, m_root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                                            RROutputChangeNotifyMask);
    else
        m_randr_events = -1;
    select_root();
    // Asked once, after the events are selected, so that no change falls
    // between the answer and the first event.
    m_composited = XGetSelectionOwner(display, m_compositor_selection) != None;
    // Neither the GLib poll nor the reading in catch_up sends buffered requests, so the selections
    // must be pushed out here or their events could fail to come.
    XFlush(display);
    m_source = g_unix_fd_source_new(ConnectionNumber(display), G_IO_IN);
    g_source_set_callback(m_source, G_SOURCE_FUNC(on_readable), this, nullptr);
    // The source lands in the calling thread's default context, or in the global one if the thread
    // has none. The callback holds a bare pointer to this object.
    g_source_attach(m_source, g_main_context_get_thread_default());
}

ScreenWatch::~ScreenWatch() {
    // The source goes before the display because it polls that connection's descriptor. Destroying
    // detaches it from the context; the unref gives up the reference held since its creation.
    if (m_source != nullptr) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
    }
    close_display(m_display);
}

gboolean ScreenWatch::on_readable(gint, GIOCondition, gpointer self) {
    auto* watch = static_cast<ScreenWatch*>(self);
    watch->catch_up();
    // A lost connection stays readable; its source goes rather than spin.
    return display_lost(watch->m_display) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// XSelectInput replaces this client's whole mask for the window, so the full mask is built each
// time; sending the stacking bit alone would end the property events.
void ScreenWatch::select_root() {
    long mask = PropertyChangeMask;
    if (m_stacking_watchers > 0) mask |= SubstructureNotifyMask;
    XSelectInput(m_display, m_root, mask);
}

void ScreenWatch::catch_up() {
    if (display_lost(m_display)) {
        // Nothing can be known any more: every cached answer is asked again.
        ++m_screens;
        ++m_stacking;
        return;
    }
    // Checking the queue first keeps XNextEvent from blocking. Events that Xlib queued while
    // waiting for some reply no longer make the socket readable, which is why the query methods
    // drain here too.
    while (XEventsQueued(m_display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        take(event);
    }
}

void ScreenWatch::take(const XEvent& event) {
    if (m_xfixes_events >= 0 && event.type == m_xfixes_events + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        // Only a new owner other than None counts as a compositor; the destroyed-window and
        // closed-client notices both clear the flag.
        if (notify.selection == m_compositor_selection)
            m_composited = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
        return;
    }
    if (m_randr_events >= 0 &&
        (event.type == m_randr_events + RRScreenChangeNotify || event.type == m_randr_events + RRNotify)) {
        // XRRUpdateConfiguration takes a pointer to a mutable event, hence the copy. It brings the
        // screen size Xlib holds for this connection up to date.
        XEvent copy = event;
        XRRUpdateConfiguration(&copy);
        ++m_screens;
        return;
    }
    switch (event.type) {
        case PropertyNotify:
            if (event.xproperty.window == m_root) {
                const Atom name = event.xproperty.atom;
                if (name == m_workarea || name == m_current_desktop) ++m_screens;
                // The active window counts as stacking, which makes active_key read the property
                // again.
                if (name == m_active_window) ++m_stacking;
            } else if (event.xproperty.window == m_followed && event.xproperty.atom == m_frame_extents) {
                ++m_stacking;
            }
            return;
        // These come from the root's children while stacking is watched, and from the followed
        // window itself through its own selection.
        case CreateNotify:
        case DestroyNotify:
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case ReparentNotify:
        case CirculateNotify:
        case GravityNotify: ++m_stacking; return;
        default: return;
    }
}

bool ScreenWatch::composited() {
    catch_up();
    return m_composited;
}

std::uint64_t ScreenWatch::screens_changes() {
    catch_up();
    return m_screens;
}

std::uint64_t ScreenWatch::stacking_changes() {
    catch_up();
    return m_stacking;
}

void ScreenWatch::start_stacking() {
    // Only the first watcher changes the selection; later ones just raise the count.
    if (m_stacking_watchers++ > 0) return;
    select_root();
    // What happened while nobody watched is not known.
    ++m_stacking;
    XFlush(m_display);
}

void ScreenWatch::stop_stacking() {
    // An extra stop is ignored rather than taking the count below zero. After two starts, the
    // first stop leaves 1 and returns here; the second reaches 0 and ends the selection.
    if (m_stacking_watchers == 0 || --m_stacking_watchers > 0) return;
    select_root();
    follow_window(None);
    XFlush(m_display);
}

void ScreenWatch::follow_window(Window window) {
    // Following the same window again costs no requests, so this can be called repeatedly.
    if (window == m_followed) return;
    // A window that has gone answers BadWindow, which the connection's
    // handler ignores.
    if (m_followed != None) XSelectInput(m_display, m_followed, NoEventMask);
    m_followed = window;
    if (window != None) XSelectInput(m_display, window, StructureNotifyMask | PropertyChangeMask);
    XFlush(m_display);
}

// The property is read again only when the stacking count has moved, and a result of None is
// remembered as well. The input focus is asked on each call that gets that far, as no focus events
// are selected. Unlike active_window, this returns the focus window itself without looking for its
// top-level window.
Window ScreenWatch::active_key() {
    const std::uint64_t changes = stacking_changes();
    if (changes != m_net_active_read) {
        m_net_active = None;
        Property value;
        if (read_property(m_display, m_root, m_active_window, false, 64, value) == PropertyRead::Ok &&
            value.format == 32 && value.bytes.size() >= 4) {
            std::uint32_t item = 0;
            std::memcpy(&item, value.bytes.data(), 4);
            if (item != 0 && window_exists(m_display, static_cast<Window>(item)))
                m_net_active = static_cast<Window>(item);
        }
        // Stores the count taken before the read. If it was 7 and a change arrives during the
        // read, the next call sees 8 and reads again; storing the newer count would hide that
        // change.
        m_net_active_read = changes;
    }
    if (m_net_active != None) return m_net_active;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == PointerRoot || focus == m_root) return None;
    return focus;
}

}  // namespace orlato::x11

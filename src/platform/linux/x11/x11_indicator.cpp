#include "platform/linux/x11/x11_indicator.h"
#include "platform/linux/x11/x11_headers.h"

#include "platform/linux/dbus/atspi_caret.h"
#include "platform/shared/caret_tracker_thread.h"
#include "platform/linux/dbus/portal_accent_linux.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_indicator_surface.h"
#include "platform/linux/x11/x11_screen_facts.h"
#include "platform/linux/x11/x11_screen_watch.h"

namespace orlato {

namespace {

// A caret found this far outside the foreground window belongs to another
// window (an application whose window still says it is active while another
// program's window is in front); the window's own rectangle is then better.
constexpr int k_caret_slack = 8;

bool inside(const ScreenRect& caret, const ScreenRect& window) {
    return caret.left >= window.left - k_caret_slack && caret.right <= window.right + k_caret_slack &&
           caret.top >= window.top - k_caret_slack && caret.bottom <= window.bottom + k_caret_slack;
}

class X11IndicatorDesktop final : public IndicatorDesktop {
public:
    explicit X11IndicatorDesktop(Display* display)
        : m_display(display), m_atoms(x11::Atoms::intern(display)), m_watch(x11::ScreenWatch::open()) {}

    Result<std::unique_ptr<IndicatorSurface>> create_surface(std::function<void()> on_timer) override {
        return x11::create_indicator_surface(m_display, m_watch, std::move(on_timer));
    }

    std::optional<RgbColour> accent_colour() override { return read_portal_accent_colour(); }

    // Asked on each placement; RandR and the work area's property say when
    // the answer changes.
    std::vector<MonitorInfo> monitors() override {
        if (!m_watch) return x11::screen_monitors(m_display);
        const std::uint64_t changes = m_watch->screens_changes();
        if (!m_monitors_known || changes != m_monitors_changes) {
            m_monitors = x11::screen_monitors(m_display);
            m_monitors_changes = changes;
            m_monitors_known = true;
        }
        return m_monitors;
    }

    // The window's rectangle holds until it or the stacking changes; the
    // top-level windows are watched only while a pill shows.
    std::optional<ScreenRect> foreground_window() override {
        if (!m_watch || !m_watch->watching_stacking()) return x11::active_window_rect(m_display, m_atoms);
        const std::uint64_t changes = m_watch->stacking_changes();
        const Window key = m_watch->active_key();
        if (m_front_known && key == m_front_key && changes == m_front_changes) return m_front;
        m_watch->follow_window(key);
        m_front = x11::active_window_rect(m_display, m_atoms);
        m_front_key = key;
        m_front_changes = changes;
        m_front_known = true;
        return m_front;
    }

    std::unique_ptr<CaretTracker> start_caret_tracker() override {
        return start_threaded_caret_tracker([]() -> CaretLookupFunction {
            // The tracker's own connection, made and closed on its thread.
            auto opened = x11::open_display();
            std::shared_ptr<Display> display;
            if (opened) display.reset(*opened, x11::close_display);
            return [display] { return display ? look_up_caret(display.get()) : CaretLookup{}; };
        });
    }

private:
    Display* m_display;
    x11::Atoms m_atoms;
    std::shared_ptr<x11::ScreenWatch> m_watch;
    std::vector<MonitorInfo> m_monitors;
    std::uint64_t m_monitors_changes = 0;
    bool m_monitors_known = false;
    std::optional<ScreenRect> m_front;
    Window m_front_key = None;
    std::uint64_t m_front_changes = 0;
    bool m_front_known = false;
};

}  // namespace

CaretLookup look_up_caret(Display* display) {
    if (x11::display_lost(display)) return {};
    const x11::Atoms atoms = x11::Atoms::intern(display);
    const std::optional<ScreenRect> window = x11::active_window_rect(display, atoms);
    if (!window) return {};
    if (const std::optional<ScreenRect> caret = find_accessible_caret(); caret && inside(*caret, *window))
        return {CaretLookup::Kind::Caret, *caret};
    return {CaretLookup::Kind::Window, *window};
}

std::unique_ptr<IndicatorDesktop> make_x11_indicator_desktop(Display* display) {
    return std::make_unique<X11IndicatorDesktop>(display);
}

}  // namespace orlato

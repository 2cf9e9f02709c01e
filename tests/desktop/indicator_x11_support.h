#pragma once
// Helpers of the X11 indicator tests: a plain window to put things in front
// of, screenshots of the root window, finding the pill's body in one, and a
// desktop portal of the test's own that tells an accent colour.

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "desktop_support.h"
#include "platform/indicator.h"
#include "platform/linux/dbus/gdbus_support.h"
// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include "platform/linux/x11/x11_headers.h"

namespace orlato::desktop {

struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool near(Rgb other, int tolerance) const {
        return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
               std::abs(blue - other.blue) <= tolerance;
    }
};

inline constexpr Rgb k_body_colour{0x22, 0x20, 0x20};

// A plain window of the test, filled with one colour, that records the
// button presses it receives. No window manager runs under Xvfb, so it sits
// exactly where it is put.
class Backdrop {
public:
    Backdrop(Display* display, ScreenRect rect, unsigned long colour) : m_display(display) {
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), rect.left, rect.top,
                                       static_cast<unsigned>(rect.right - rect.left),
                                       static_cast<unsigned>(rect.bottom - rect.top), 0, 0, colour);
        XSelectInput(display, m_window, ButtonPressMask | ExposureMask);
        XMapRaised(display, m_window);
        XSync(display, False);
        focus();
    }
    ~Backdrop() {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    Window window() const { return m_window; }
    void focus() {
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    // The place of the next button press in root coordinates, if one comes.
    std::optional<ScreenPoint> next_press(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            XEvent event;
            if (XCheckTypedWindowEvent(m_display, m_window, ButtonPress, &event))
                return ScreenPoint{event.xbutton.x_root, event.xbutton.y_root};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    Display* m_display;
    Window m_window = 0;
};

// The root window's pixels at one moment.
class Screenshot {
public:
    explicit Screenshot(Display* display) {
        XSync(display, False);
        const int screen = DefaultScreen(display);
        m_image = XGetImage(display, DefaultRootWindow(display), 0, 0,
                            static_cast<unsigned>(DisplayWidth(display, screen)),
                            static_cast<unsigned>(DisplayHeight(display, screen)), AllPlanes, ZPixmap);
    }
    ~Screenshot() {
        if (m_image != nullptr) XDestroyImage(m_image);
    }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    bool valid() const { return m_image != nullptr; }
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= m_image->width || y >= m_image->height) return {-1, -1, -1};
        const unsigned long pixel = XGetPixel(m_image, x, y);
        return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff)};
    }
    // The bounding box of the pill's body inside `area`: the runs of at
    // least six pixels of its colour (anti-aliased black text has a few
    // pixels of nearly that grey, never a run of them). Empty when there are
    // none.
    ScreenRect find_body(ScreenRect area) const {
        constexpr int k_least_run = 6;
        ScreenRect box{area.right, area.bottom, area.left, area.top};
        for (int y = area.top; y < area.bottom; ++y) {
            int run = 0;
            for (int x = area.left; x <= area.right; ++x) {
                if (x < area.right && at(x, y).near(k_body_colour, 3)) {
                    ++run;
                    continue;
                }
                if (run >= k_least_run)
                    box = {std::min(box.left, x - run), std::min(box.top, y), std::max(box.right, x),
                           std::max(box.bottom, y + 1)};
                run = 0;
            }
        }
        if (box.right <= box.left) return {};
        return box;
    }

private:
    XImage* m_image = nullptr;
};

// Saves the screen's `area`, enlarged four times, as a PNG for a person to
// look at; the path, or empty when ImageMagick is missing.
inline std::string save_screenshot(const std::string& name, ScreenRect area) {
#ifdef ORLATO_TEST_ARTEFACTS
    std::filesystem::create_directories(ORLATO_TEST_ARTEFACTS);
    const std::string path = std::string(ORLATO_TEST_ARTEFACTS) + "/" + name + ".png";
    const std::string crop = std::to_string(area.right - area.left) + "x" +
                             std::to_string(area.bottom - area.top) + "+" + std::to_string(area.left) + "+" +
                             std::to_string(area.top);
    if (std::system(("import -window root png:- 2>/dev/null | convert png:- -crop " + crop +
                     " +repage -scale 400% '" + path + "'")
                        .c_str()) != 0)
        return {};
    return path;
#else
    (void)name;
    (void)area;
    return {};
#endif
}

// A desktop portal on the session bus that answers the appearance
// namespace's accent colour. `older` portals know only Read, which wraps the
// value in one more variant.
class FakePortal {
public:
    FakePortal(const std::string& bus_address, bool older, double red, double green, double blue)
        : m_older(older), m_colour{red, green, blue} {
        m_thread = std::thread([this, bus_address] { run(bus_address); });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_state != State::Starting; });
    }
    ~FakePortal() {
        {
            std::lock_guard lock(m_mutex);
            // An idle call ends the loop even when it has not started
            // running yet, where a quit now would be lost.
            if (m_loop != nullptr) {
                GSource* idle = g_idle_source_new();
                g_source_set_callback(
                    idle,
                    [](gpointer loop) {
                        g_main_loop_quit(static_cast<GMainLoop*>(loop));
                        return G_SOURCE_REMOVE;
                    },
                    m_loop, nullptr);
                g_source_attach(idle, g_main_loop_get_context(m_loop));
                g_source_unref(idle);
            }
            m_state = State::Stopping;
        }
        m_thread.join();
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ready() {
        std::lock_guard lock(m_mutex);
        return m_state == State::Serving;
    }

    void handle_call(const char* method, GVariant*, GDBusMethodInvocation* invocation) {
        GVariant* colour = g_variant_new("(ddd)", m_colour[0], m_colour[1], m_colour[2]);
        if (std::string(method) == "Read") colour = g_variant_new_variant(colour);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", colour));
    }
    GVariant* read_property(const char*) { return nullptr; }

private:
    enum class State { Starting, Serving, Failed, Stopping };

    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        const char* xml =
            m_older ? "<node><interface name='org.freedesktop.portal.Settings'>"
                      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                      "<arg type='v' direction='out'/></method></interface></node>"
                    : "<node><interface name='org.freedesktop.portal.Settings'>"
                      "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                      "<arg type='v' direction='out'/></method></interface></node>";
        GDBusNodeInfo* info = parse_interface_xml(xml);
        bool serving = false;
        if (bus != nullptr &&
            export_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], this)) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                2000, nullptr, nullptr);
            serving = reply != nullptr;
            if (reply != nullptr) g_variant_unref(reply);
        }
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        {
            std::lock_guard lock(m_mutex);
            m_state = serving ? State::Serving : State::Failed;
            m_loop = loop;
        }
        m_changed.notify_all();
        if (serving) g_main_loop_run(loop);
        {
            std::lock_guard lock(m_mutex);
            m_loop = nullptr;
        }
        g_main_loop_unref(loop);
        g_dbus_node_info_unref(info);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    bool m_older;
    double m_colour[3];
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Starting;
    GMainLoop* m_loop = nullptr;
};

}  // namespace orlato::desktop

// The X11 indicator keeps what it learns of the screen (the compositor, the
// monitors, the window in front and the stacking) between the X server's
// events instead of asking every frame. Each answer must follow the change
// another program makes on a real X server (Xvfb), without the indicator
// being told anything but the server's events.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "indicator_x11_fixture.h"
#include "indicator_x11_support.h"
// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include "platform/linux/x11/x11_headers.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

constexpr unsigned long k_colour = 0x30a050;

// A 40 x 20 image: the left half clear, the right half opaque red.
IndicatorImage half_image() {
    IndicatorImage image{40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 0)};
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) {
            std::uint8_t* pixel = &image.bgra[(static_cast<std::size_t>(y) * 40 + x) * 4];
            pixel[2] = 255;
            pixel[3] = 255;
        }
    return image;
}

class IndicatorX11WatchTest : public IndicatorX11Fixture {
protected:
    void SetUp() override {
        IndicatorX11Fixture::SetUp();
        if (m_test != nullptr) m_root = DefaultRootWindow(m_test);
    }
    void TearDown() override {
        if (m_test != nullptr) {
            XDeleteProperty(m_test, m_root, XInternAtom(m_test, "_NET_ACTIVE_WINDOW", False));
            XSync(m_test, False);
        }
        IndicatorX11Fixture::TearDown();
    }

    // Runs the host's context once, as its loop would between frames.
    void turn() {
        while (g_main_context_iteration(m_context, FALSE)) {
        }
    }

    std::unique_ptr<IndicatorSurface> shown_surface(ScreenPoint at) {
        auto surface = m_desktop->create_surface([] {});
        EXPECT_TRUE(surface.has_value()) << surface.error().text;
        if (!surface) return nullptr;
        EXPECT_TRUE((*surface)->prepare(40, 20).has_value());
        (*surface)->present(half_image(), at, 255);
        (*surface)->raise();
        XSync(m_host, False);
        return std::move(*surface);
    }

    // The left end of the window's bounding shape in its first row: 0 for
    // the whole rectangle, 20 when cut to the opaque half.
    int shape_left(Window window) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_test, window, ShapeBounding, &count, &ordering);
        int left = 1 << 20;
        for (int i = 0; i < count; ++i)
            if (rects[i].y == 0) left = std::min<int>(left, rects[i].x);
        if (rects != nullptr) XFree(rects);
        return left;
    }

    void set_active(Window window) {
        const long value = static_cast<long>(window);
        XChangeProperty(m_test, m_root, XInternAtom(m_test, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(m_test, False);
    }

    Window m_root = 0;
};

TEST_F(IndicatorX11WatchTest, ShapeFollowsACompositorThatStartsAndStops) {
    auto surface = shown_surface({100, 120});
    ASSERT_NE(surface, nullptr);
    const Window window = indicator_window();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(shape_left(window), 20);

    // Frames at alternating places, so that each one is sent.
    int frame = 0;
    const auto present = [&] {
        turn();
        surface->present(half_image(), {100 + (++frame % 2), 120}, 255);
        XSync(m_host, False);
    };
    const Window compositor = XCreateSimpleWindow(m_test, m_root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_test, XInternAtom(m_test, "_NET_WM_CM_S0", False), compositor, CurrentTime);
    XSync(m_test, False);
    EXPECT_TRUE(eventually([&] { return present(), shape_left(window) == 0; }, 2s));

    // The compositor ends: its selection goes with its window.
    XDestroyWindow(m_test, compositor);
    XSync(m_test, False);
    EXPECT_TRUE(eventually([&] { return present(), shape_left(window) == 20; }, 2s));

    // Another takes over and then lets go of the selection itself.
    const Window second = XCreateSimpleWindow(m_test, m_root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_test, XInternAtom(m_test, "_NET_WM_CM_S0", False), second, CurrentTime);
    XSync(m_test, False);
    EXPECT_TRUE(eventually([&] { return present(), shape_left(window) == 0; }, 2s));
    XSetSelectionOwner(m_test, XInternAtom(m_test, "_NET_WM_CM_S0", False), None, CurrentTime);
    XSync(m_test, False);
    EXPECT_TRUE(eventually([&] { return present(), shape_left(window) == 20; }, 2s));
    XDestroyWindow(m_test, second);
    XSync(m_test, False);
}

// Xvfb's one output cannot be resized or split by a client without
// disturbing the tests that share the server; the work area of each
// desktop, and the switch between desktops, can.
TEST_F(IndicatorX11WatchTest, MonitorsWorkAreaFollowsTheDesktopSwitchedTo) {
    const int width = DisplayWidth(m_test, DefaultScreen(m_test));
    const int height = DisplayHeight(m_test, DefaultScreen(m_test));
    const Atom workarea = XInternAtom(m_test, "_NET_WORKAREA", False);
    const Atom current = XInternAtom(m_test, "_NET_CURRENT_DESKTOP", False);
    const auto set_current = [&](long desktop) {
        XChangeProperty(m_test, m_root, current, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        XSync(m_test, False);
    };
    // Desktop 0 has a panel of 30 at the top, desktop 1 a dock of 50 at the
    // bottom.
    const long areas[8] = {0, 30, width, height - 30, 0, 0, width, height - 50};
    set_current(0);
    XChangeProperty(m_test, m_root, workarea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(areas), 8);
    XSync(m_test, False);
    const auto work_is = [&](ScreenRect expected) {
        return eventually(
            [&] {
                turn();
                const std::vector<MonitorInfo> monitors = m_desktop->monitors();
                return monitors.size() == 1 && monitors[0].work == expected;
            },
            2s);
    };
    EXPECT_TRUE(work_is({0, 30, width, height}));
    set_current(1);
    EXPECT_TRUE(work_is({0, 0, width, height - 50}));
    set_current(0);
    EXPECT_TRUE(work_is({0, 30, width, height}));

    XDeleteProperty(m_test, m_root, workarea);
    XDeleteProperty(m_test, m_root, current);
    XSync(m_test, False);
    EXPECT_TRUE(work_is({0, 0, width, height}));
}

TEST_F(IndicatorX11WatchTest, FrontAndCoverFollowTheActiveWindowAndTheStacking) {
    Backdrop below(m_test, {50, 50, 250, 200}, k_colour);
    auto surface = shown_surface({100, 120});
    ASSERT_NE(surface, nullptr);
    Backdrop above(m_test, {300, 60, 500, 260}, k_colour);
    // The input focus says one window, the window manager's property the
    // other: the property wins.
    below.focus();
    set_active(above.window());
    EXPECT_TRUE(surface->covered_by_foreground());
    EXPECT_EQ(m_desktop->foreground_window(), (ScreenRect{300, 60, 500, 260}));

    set_active(below.window());
    EXPECT_TRUE(eventually([&] { return !surface->covered_by_foreground(); }, 2s));
    EXPECT_TRUE(eventually([&] { return m_desktop->foreground_window() == ScreenRect{50, 50, 250, 200}; }, 2s));

    // The active window moves and is raised over the pill.
    XMoveWindow(m_test, below.window(), 70, 80);
    XRaiseWindow(m_test, below.window());
    XSync(m_test, False);
    EXPECT_TRUE(eventually([&] { return m_desktop->foreground_window() == ScreenRect{70, 80, 270, 230}; }, 2s));
    EXPECT_TRUE(eventually([&] { return surface->covered_by_foreground(); }, 2s));
    surface->raise();
    EXPECT_FALSE(surface->covered_by_foreground());

    // The property names a window that has gone: the input focus counts.
    const Window gone = XCreateSimpleWindow(m_test, m_root, 0, 0, 10, 10, 0, 0, 0);
    set_active(gone);
    EXPECT_TRUE(eventually([&] { return turn(), m_desktop->foreground_window().has_value(); }, 2s));
    XDestroyWindow(m_test, gone);
    above.focus();
    XSync(m_test, False);
    EXPECT_TRUE(eventually([&] { return m_desktop->foreground_window() == ScreenRect{300, 60, 500, 260}; }, 2s));
}

}  // namespace
}  // namespace orlato::desktop

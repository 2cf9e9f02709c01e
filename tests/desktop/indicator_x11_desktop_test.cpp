// The listening indicator's X11 desktop against a real X server (Xvfb, which
// has no compositing manager): its window, the pill on screen with the real
// core drawing it, clicks going through it, the caret of a GTK field found
// over the accessibility bus, and the accent colour of a desktop portal.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/indicator/indicator.h"
#include "host_support.h"
#include "indicator_x11_fixture.h"
#include "indicator_x11_support.h"
#include "platform/linux/dbus/portal_accent_linux.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_indicator.h"
#include "platform/linux/x11/x11_indicator_surface.h"
#include "typing_support.h"
// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include "platform/linux/x11/x11_headers.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

constexpr unsigned long k_backdrop_colour = 0x30a050;
constexpr Rgb k_backdrop_rgb{0x30, 0xa0, 0x50};

// A 40 x 20 image: columns 0-9 clear, 10-19 red at alpha 160, 20-39 opaque
// red; all premultiplied.
IndicatorImage striped_image() {
    IndicatorImage image{40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 0)};
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 40; ++x) {
            const std::uint8_t alpha = x < 20 ? 160 : 255;
            std::uint8_t* pixel = &image.bgra[(static_cast<std::size_t>(y) * 40 + x) * 4];
            pixel[2] = alpha;
            pixel[3] = alpha;
        }
    return image;
}

class IndicatorX11Test : public IndicatorX11Fixture {
protected:
    // Runs the host's context for a while, as its loop would.
    void pump(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            std::this_thread::sleep_for(2ms);
        }
        XSync(m_host, False);
    }

    std::unique_ptr<Indicator> shown_indicator(int ticks) {
        auto created = Indicator::create(*m_desktop, IndicatorSize::Normal);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().text);
        if (!created) return nullptr;
        std::unique_ptr<Indicator> indicator = std::move(*created);
        indicator->show();
        for (int i = 0; i < ticks; ++i) {
            indicator->tick(24000);
            pump(33ms);
        }
        return indicator;
    }

    std::vector<XRectangle> shape_of(Window window, int kind) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_test, window, kind, &count, &ordering);
        std::vector<XRectangle> out(rects, rects + count);
        if (rects != nullptr) XFree(rects);
        return out;
    }

    // A surface showing the striped image at (100, 120), raised.
    std::unique_ptr<IndicatorSurface> shown_striped_surface() {
        auto surface = m_desktop->create_surface([] {});
        EXPECT_TRUE(surface.has_value()) << surface.error().text;
        if (!surface) return nullptr;
        EXPECT_TRUE((*surface)->prepare(40, 20).has_value());
        (*surface)->present(striped_image(), {100, 120}, 255);
        (*surface)->raise();
        XSync(m_host, False);
        return std::move(*surface);
    }

    int scaled(double value, const Indicator& indicator) {
        return static_cast<int>(std::lround(value * indicator.scale()));
    }

};


// The horizontal extent the bounding shape covers in row `y`.
std::pair<int, int> row_extent(const std::vector<XRectangle>& rects, int y) {
    int left = 1 << 20, right = -1;
    for (const XRectangle& r : rects)
        if (y >= r.y && y < r.y + r.height) {
            left = std::min<int>(left, r.x);
            right = std::max<int>(right, r.x + r.width);
        }
    return {left, right};
}

TEST_F(IndicatorX11Test, WindowIsAClickThroughArgbNotificationCutToItsOpaquePixels) {
    auto surface = shown_striped_surface();
    ASSERT_NE(surface, nullptr);

    const Window window = indicator_window();
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(m_test, window, &attributes), 0);
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.depth, 32);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ((ScreenRect{attributes.x, attributes.y, attributes.x + attributes.width,
                          attributes.y + attributes.height}),
              (ScreenRect{100, 120, 140, 140}));

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_test, window, XInternAtom(m_test, "_NET_WM_WINDOW_TYPE", False), 0, 4, False,
                       XA_ATOM, &type, &format, &count, &after, &data);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(reinterpret_cast<Atom*>(data)[0],
              XInternAtom(m_test, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False));
    XFree(data);
    XWMHints* hints = XGetWMHints(m_test, window);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input == False);
    XFree(hints);

    EXPECT_TRUE(shape_of(window, ShapeInput).empty());
    // Without a compositor the shape keeps the pixels of at least half
    // alpha: the half-transparent stripe stays at full strength and drops
    // out when the constant alpha brings it under half.
    EXPECT_EQ(row_extent(shape_of(window, ShapeBounding), 5), std::make_pair(10, 40));
    {
        Screenshot shot(m_test);
        EXPECT_TRUE(shot.at(125, 130).near({255, 0, 0}, 0));
        EXPECT_TRUE(shot.at(115, 130).near({160, 0, 0}, 0));
    }
    surface->present(striped_image(), {100, 120}, 200);
    XSync(m_host, False);
    EXPECT_EQ(row_extent(shape_of(window, ShapeBounding), 5), std::make_pair(20, 40));
    EXPECT_TRUE(Screenshot(m_test).at(125, 130).near({200, 0, 0}, 1));

    // A compositing manager blends the alpha itself: the whole rectangle
    // is the window again.
    const Window compositor = XCreateSimpleWindow(m_test, DefaultRootWindow(m_test), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_test, XInternAtom(m_test, "_NET_WM_CM_S0", False), compositor, CurrentTime);
    XSync(m_test, False);
    surface->present(striped_image(), {100, 120}, 255);
    XSync(m_host, False);
    EXPECT_EQ(row_extent(shape_of(window, ShapeBounding), 5), std::make_pair(0, 40));
    XDestroyWindow(m_test, compositor);

    surface->hide();
    XSync(m_host, False);
    ASSERT_NE(XGetWindowAttributes(m_test, window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
}

TEST_F(IndicatorX11Test, WindowBroughtToTheFrontCoversItUntilItIsRaisedAgain) {
    auto surface = shown_striped_surface();
    ASSERT_NE(surface, nullptr);
    Backdrop behind(m_test, {50, 50, 400, 300}, k_backdrop_colour);
    XLowerWindow(m_test, behind.window());
    XSync(m_test, False);
    EXPECT_FALSE(surface->covered_by_foreground());

    Backdrop front(m_test, {60, 60, 400, 300}, k_backdrop_colour);
    EXPECT_TRUE(surface->covered_by_foreground());
    surface->raise();
    EXPECT_FALSE(surface->covered_by_foreground());
}

TEST_F(IndicatorX11Test, PillSitsAtTheBottomOfAWindowWithoutCaretAndLetsClicksThrough) {
    // No accessibility bus: the caret lookup can only tell the window.
    setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/orlato-no-accessibility-bus", 1);
    const ScreenRect area{300, 200, 780, 500};
    Backdrop backdrop(m_test, area, k_backdrop_colour);
    EXPECT_EQ(look_up_caret(m_host), (CaretLookup{CaretLookup::Kind::Window, area}));

    auto indicator = shown_indicator(8);
    ASSERT_NE(indicator, nullptr);
    ASSERT_TRUE(indicator->has_caret_tracker());
    const IndicatorGeometry& g = indicator->geometry();
    Screenshot shot(m_test);
    const ScreenRect body = shot.find_body(area);
    save_screenshot("indicator-window-placement",
                    {body.left - 30, body.top - 30, body.right + 30, body.bottom + 30});
    // The body's own colour stops a pixel or two inside its edge, where the
    // anti-aliased outline is.
    EXPECT_NEAR(body.right - body.left, g.body_width, 4);
    EXPECT_NEAR(body.bottom - body.top, g.body_height, 4);
    EXPECT_NEAR((body.left + body.right) / 2.0, (area.left + area.right) / 2.0, 2);
    EXPECT_NEAR(body.bottom, area.bottom - scaled(28, *indicator), 2);
    // The rounded corners show the window underneath, and the middle bar
    // is light on the dark body.
    EXPECT_TRUE(shot.at(body.left, body.top).near(k_backdrop_rgb, 0));
    EXPECT_TRUE(shot.at(body.right - 1, body.bottom - 1).near(k_backdrop_rgb, 0));
    const ScreenPoint middle{(body.left + body.right) / 2, (body.top + body.bottom) / 2};
    const Rgb bar = shot.at(middle.x, middle.y);
    EXPECT_GT(std::min({bar.red, bar.green, bar.blue}), 0x90)
        << bar.red << " " << bar.green << " " << bar.blue;

    XTestFakeMotionEvent(m_test, DefaultScreen(m_test), middle.x, middle.y, CurrentTime);
    XTestFakeButtonEvent(m_test, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_test, 1, False, CurrentTime);
    XSync(m_test, False);
    EXPECT_EQ(backdrop.next_press(2s), middle);

    // Fading out runs on the window's own timer in the host's context and
    // ends with the window unmapped.
    indicator->fade_out();
    pump(400ms);
    EXPECT_EQ(indicator->state(), IndicatorState::Hidden);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(m_test, indicator_window(), &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
}

// An accessibility bus for the test's session bus, started by the same
// launcher a desktop session uses. The launcher also names the bus on the
// root window (AT_SPI_BUS), which is taken away again at the end so that the
// next test finds no bus there.
class AccessibilityBus {
public:
    explicit AccessibilityBus(Display* display)
        : m_display(display), m_launcher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}) {
        m_ready = eventually([] {
            return command_output(
                       "gdbus call --session --dest org.freedesktop.DBus --object-path "
                       "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                       "org.a11y.Bus") == "(true,)";
        });
    }
    ~AccessibilityBus() {
        m_launcher.terminate();
        XDeleteProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "AT_SPI_BUS", False));
        XSync(m_display, False);
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;
    bool ready() const { return m_ready; }

private:
    Display* m_display;
    ChildProcess m_launcher;
    bool m_ready = false;
};

TEST_F(IndicatorX11Test, PillFollowsAGtkFieldsCaretBelowItOrAboveItAtTheScreensBottom) {
    // GTK's bridge to the accessibility bus is on unless told otherwise;
    // the other desktop tests turn it off.
    unsetenv("NO_AT_BRIDGE");
    unsetenv("AT_SPI_BUS_ADDRESS");
    PrivateBus bus;
    AccessibilityBus accessibility(m_test);
    ASSERT_TRUE(accessibility.ready()) << "the accessibility bus did not start";
    GtkField field;
    ASSERT_NE(field.window(), 0u) << "the GTK field did not start";
    field.set_text("Dictated words");

    CaretLookup found;
    ASSERT_TRUE(
        eventually([&] { return (found = look_up_caret(m_host)).kind == CaretLookup::Kind::Caret; }, 10s))
        << "the lookup gave kind " << static_cast<int>(found.kind);
    const std::optional<ScreenRect> window = m_desktop->foreground_window();
    ASSERT_TRUE(window.has_value());
    const ScreenRect first = found.rect;
    EXPECT_GE(first.left, window->left);
    EXPECT_GE(first.top, window->top);
    EXPECT_EQ(first.right - first.left, 1);
    EXPECT_GE(first.bottom - first.top, 8);
    EXPECT_LE(first.bottom - first.top, 60);
    // The caret moves with the text: at the end of a longer line it lies
    // further right on the same line.
    field.set_text("Dictated words and a few more of them");
    ASSERT_TRUE(eventually([&] {
        found = look_up_caret(m_host);
        return found.kind == CaretLookup::Kind::Caret && found.rect.left > first.left + 40;
    }));
    EXPECT_EQ(found.rect.top, first.top);

    auto indicator = shown_indicator(8);
    ASSERT_NE(indicator, nullptr);
    const ScreenRect caret = found.rect;
    {
        Screenshot shot(m_test);
        const ScreenRect body = shot.find_body(*window);
        save_screenshot("indicator-below-caret",
                        {caret.left - 60, caret.top - 30, caret.left + 140, caret.bottom + 60});
        EXPECT_NEAR(body.left, caret.left, 3);
        EXPECT_NEAR(body.top, caret.bottom + scaled(6, *indicator), 3);
    }

    // At the bottom of the screen there is no room below the caret.
    const int screen_height = DisplayHeight(m_test, DefaultScreen(m_test));
    XMoveWindow(m_test, field.window(), 200, screen_height - 50);
    XSync(m_test, False);
    ASSERT_TRUE(eventually([&] {
        found = look_up_caret(m_host);
        return found.kind == CaretLookup::Kind::Caret && found.rect.top >= screen_height - 50;
    }));
    for (int i = 0; i < 8; ++i) {
        indicator->tick(24000);
        pump(33ms);
    }
    Screenshot shot(m_test);
    const ScreenRect body =
        shot.find_body({0, screen_height - 200, DisplayWidth(m_test, DefaultScreen(m_test)), screen_height});
    save_screenshot("indicator-above-caret",
                    {found.rect.left - 60, found.rect.top - 70, found.rect.left + 140, screen_height});
    EXPECT_NEAR(body.left, found.rect.left, 3);
    EXPECT_NEAR(body.bottom, found.rect.top - scaled(6, *indicator), 3);
}

TEST_F(IndicatorX11Test, MonitorKeepsToTheWorkAreaTheWindowManagerNames) {
    const int width = DisplayWidth(m_test, DefaultScreen(m_test));
    const int height = DisplayHeight(m_test, DefaultScreen(m_test));
    std::vector<MonitorInfo> monitors = m_desktop->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (ScreenRect{0, 0, width, height}));
    EXPECT_EQ(monitors[0].work, monitors[0].bounds);
    EXPECT_TRUE(monitors[0].primary);

    // A panel of 30 pixels at the top and a dock of 40 at the bottom.
    const Atom workarea = XInternAtom(m_test, "_NET_WORKAREA", False);
    const long area[4] = {0, 30, width, height - 70};
    XChangeProperty(m_test, DefaultRootWindow(m_test), workarea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(m_test, False);
    monitors = m_desktop->monitors();
    XDeleteProperty(m_test, DefaultRootWindow(m_test), workarea);
    XSync(m_test, False);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].work, (ScreenRect{0, 30, width, height - 40}));
}

TEST_F(IndicatorX11Test, LookupWithoutAnyFocusedWindowFindsNothing) {
    setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/orlato-no-accessibility-bus", 1);
    XSetInputFocus(m_test, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(m_test, False);
    EXPECT_EQ(look_up_caret(m_host), CaretLookup{});
}

struct AccentCase {
    const char* name;
    bool portal;
    bool older;
    double red, green, blue;
    std::optional<RgbColour> expected;
};

void PrintTo(const AccentCase& c, std::ostream* out) {
    *out << c.name;
}

class PortalAccentTest : public testing::TestWithParam<AccentCase> {};

TEST_P(PortalAccentTest, ColourComesFromThePortalWhenItTellsOneInRange) {
    const AccentCase& c = GetParam();
    PrivateBus bus;
    std::unique_ptr<FakePortal> portal;
    if (c.portal) {
        portal = std::make_unique<FakePortal>(bus.address(), c.older, c.red, c.green, c.blue);
        ASSERT_TRUE(portal->ready());
    }
    EXPECT_EQ(read_portal_accent_colour(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalAccentTest,
    testing::Values(AccentCase{"ReadOne", true, false, 0.2, 0.4, 1.0, RgbColour{51, 102, 255}},
                    AccentCase{"OlderPortalWithReadOnly", true, true, 0.2, 0.4, 1.0, RgbColour{51, 102, 255}},
                    AccentCase{"OutOfRangeMeansNone", true, false, -1, -1, -1, std::nullopt},
                    AccentCase{"OneChannelAboveOne", true, false, 0.5, 1.5, 0.5, std::nullopt},
                    AccentCase{"NoPortal", false, false, 0, 0, 0, std::nullopt}),
    [](const testing::TestParamInfo<AccentCase>& info) { return std::string(info.param.name); });

TEST(PortalAccent, NoSessionBusMeansNoColour) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string before = saved != nullptr ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlato-no-bus", 1);
    EXPECT_EQ(read_portal_accent_colour(), std::nullopt);
    if (saved != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace orlato::desktop

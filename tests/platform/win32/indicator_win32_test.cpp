// The listening indicator's Windows desktop under Wine, driven by the real
// core indicator where that shows the behaviour: the layered window and
// where it lands, its own timer, the caret of a real EDIT control in another
// process, the accent colour from the registry and the monitors.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/indicator/indicator.h"
#include "core/indicator/indicator_placement.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/indicator_win32.h"

namespace orlato {
namespace {

using namespace desktop_testing;
using namespace std::chrono_literals;

constexpr DWORD k_indicator_extended_style =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;

// The layered windows this thread owns: the indicator windows the tests made.
std::vector<HWND> layered_windows() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0)
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

ScreenRect window_rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

std::string class_name(HWND window) {
    wchar_t name[64] = {};
    const int length = GetClassNameW(window, name, 64);
    return std::string(name, name + length);
}

// Keeps this thread's windows answering for a while; the indicator's timer
// runs here.
void pump(std::chrono::milliseconds duration) {
    wait_until([] { return false; }, duration);
}

// Steps an indicator as the host does while listening.
void listen(Indicator& indicator, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        indicator.tick(8000);
        pump(33ms);
    }
}

// The screen's colour at a point, as red, green and blue.
RgbColour screen_colour(ScreenPoint point) {
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

class IndicatorWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_lock.owned()) << "another desktop test held the desktop for 90 s";
        ASSERT_TRUE(m_window.come_to_front()) << "the test's window did not come to the front";
        ASSERT_TRUE(layered_windows().empty()) << "an earlier test left an indicator window";
    }

    DesktopTestLock m_lock;
    OwnWindow m_window;
    std::unique_ptr<IndicatorDesktop> m_desktop = make_win32_indicator_desktop();
};

TEST_F(IndicatorWin32, WindowIsAHiddenLayeredToolWindowUntilShownAndThenLandsWhereThePillBelongs) {
    struct Case {
        const char* name;
        IndicatorSize size;
    };
    const Case cases[] = {
        // No caret in the test's window: at the bottom of the window.
        {"normal", IndicatorSize::Normal},
        {"large", IndicatorSize::Large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = Indicator::create(*m_desktop, c.size);
        ASSERT_TRUE(made) << made.error().text;
        Indicator& indicator = **made;
        const auto windows = layered_windows();
        ASSERT_EQ(windows.size(), 1u);
        HWND window = windows.front();
        EXPECT_EQ(class_name(window), "Static");
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
        const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
        EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_VISIBLE), static_cast<DWORD>(WS_POPUP));
        EXPECT_EQ(extended & k_indicator_extended_style, k_indicator_extended_style);
        EXPECT_FALSE(IsWindowVisible(window));

        indicator.show();
        listen(indicator, 9);
        ASSERT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(indicator.alpha(), 1.0);
        // Showing must not have taken the focus from the window in front.
        EXPECT_EQ(GetForegroundWindow(), m_window.get());

        const auto monitors = m_desktop->monitors();
        const MonitorInfo* monitor = window_monitor(monitors, window_rect(m_window.get()));
        ASSERT_NE(monitor, nullptr);
        const IndicatorGeometry& g = indicator.geometry();
        const BodySize body{g.body_width, g.body_height};
        const Placement placement =
            c.size == IndicatorSize::Normal
                ? window_placement(window_rect(m_window.get()), monitor->work, indicator.scale(), body)
                : screen_placement(monitor->work, indicator.scale(), body);
        const ScreenPoint corner{placement.position.x - g.margin, placement.position.y - g.margin};
        EXPECT_EQ(window_rect(window),
                  (ScreenRect{corner.x, corner.y, corner.x + g.image_width, corner.y + g.image_height}));
        // Beside the bars the pill's body is opaque in its own dark colour.
        const RgbColour body_colour =
            screen_colour({placement.position.x + g.pad / 2, placement.position.y + g.body_height / 2});
        EXPECT_EQ(body_colour, (RgbColour{0x22, 0x20, 0x20}));
    }
}

TEST_F(IndicatorWin32, FadingOutRunsOnTheWindowsOwnTimerAndHidesIt) {
    auto made = Indicator::create(*m_desktop, IndicatorSize::Normal);
    ASSERT_TRUE(made) << made.error().text;
    Indicator& indicator = **made;
    HWND window = layered_windows().front();
    indicator.show();
    listen(indicator, 6);
    ASSERT_TRUE(IsWindowVisible(window));

    indicator.finish();
    // Finishing is stepped by the window's timer alone: the sweep keeps the
    // pill on screen.
    pump(300ms);
    EXPECT_EQ(indicator.state(), IndicatorState::Finishing);
    EXPECT_TRUE(IsWindowVisible(window));

    indicator.fade_out();
    EXPECT_TRUE(wait_until([&] { return indicator.state() == IndicatorState::Hidden; }, 2000ms));
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(IndicatorWin32, BitmapThatCannotBeMadeKeepsThePreviousOne) {
    auto surface = m_desktop->create_surface([] {});
    ASSERT_TRUE(surface) << surface.error().text;
    ASSERT_TRUE((*surface)->prepare(60, 40));
    // Far beyond what a 64-bit process can map: 64 GB of pixels.
    const Status huge = (*surface)->prepare(131072, 131072);
    ASSERT_FALSE(huge);
    EXPECT_FALSE(huge.error().text.empty());

    // An image of the first size still shows, at its place over the test's
    // window: red above, blue below on the left, and clear below on the
    // right, where the window beneath shows through. (Wine on an X server
    // without compositing cuts a layered window to its non-clear pixels
    // whatever blend it is asked for, so this cannot tell per-pixel alpha
    // from an opaque update; it does catch rows upside down.)
    const ScreenPoint corner{220, 240};
    const ScreenPoint red_point{corner.x + 30, corner.y + 10};
    const ScreenPoint blue_point{corner.x + 15, corner.y + 30};
    const ScreenPoint clear_point{corner.x + 45, corner.y + 30};
    pump(100ms);
    const RgbColour beneath = screen_colour(clear_point);
    ASSERT_NE(beneath, (RgbColour{0, 0, 0})) << "the clear part could not be told from black";
    IndicatorImage image{60, 40, {}};
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (y < 20)
                image.bgra.insert(image.bgra.end(), {0, 0, 255, 255});
            else if (x < 30)
                image.bgra.insert(image.bgra.end(), {255, 0, 0, 255});
            else
                image.bgra.insert(image.bgra.end(), {0, 0, 0, 0});
        }
    }
    (*surface)->present(image, corner, 255);
    (*surface)->raise();
    pump(100ms);
    HWND window = layered_windows().front();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(window_rect(window), (ScreenRect{corner.x, corner.y, corner.x + 60, corner.y + 40}));
    EXPECT_EQ(screen_colour(red_point), (RgbColour{255, 0, 0}));
    EXPECT_EQ(screen_colour(blue_point), (RgbColour{0, 0, 255}));
    EXPECT_EQ(screen_colour(clear_point), beneath);
}

TEST_F(IndicatorWin32, CoveredOnlyWhenTheWindowInFrontStandsAboveIt) {
    auto surface = m_desktop->create_surface([] {});
    ASSERT_TRUE(surface) << surface.error().text;
    ASSERT_TRUE((*surface)->prepare(10, 10));
    (*surface)->present(IndicatorImage{10, 10, std::vector<std::uint8_t>(400, 255)}, {0, 0}, 255);
    (*surface)->raise();
    // A topmost indicator stays above an ordinary window in front.
    EXPECT_FALSE((*surface)->covered_by_foreground());
    // Another topmost window brought to the front afterwards lies above it.
    SetWindowPos(m_window.get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(m_window.come_to_front());
    EXPECT_TRUE((*surface)->covered_by_foreground());
    (*surface)->raise();
    EXPECT_FALSE((*surface)->covered_by_foreground());
}

TEST_F(IndicatorWin32, TimerCallsItsHandlerUntilStopped) {
    int calls = 0;
    auto surface = m_desktop->create_surface([&] { ++calls; });
    ASSERT_TRUE(surface) << surface.error().text;
    (*surface)->start_timer(20ms);
    EXPECT_TRUE(wait_until([&] { return calls >= 3; }, 2000ms));
    (*surface)->stop_timer();
    const int stopped_at = calls;
    pump(150ms);
    EXPECT_EQ(calls, stopped_at);
}

TEST_F(IndicatorWin32, MonitorsIncludeAPrimaryOneWithItsWorkAreaInsideAndADpi) {
    const auto monitors = m_desktop->monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(), [](const MonitorInfo& m) { return m.primary; }),
              1);
    for (const MonitorInfo& monitor : monitors) {
        EXPECT_LT(monitor.bounds.left, monitor.bounds.right);
        EXPECT_LT(monitor.bounds.top, monitor.bounds.bottom);
        EXPECT_GE(monitor.work.left, monitor.bounds.left);
        EXPECT_GE(monitor.work.top, monitor.bounds.top);
        EXPECT_LE(monitor.work.right, monitor.bounds.right);
        EXPECT_LE(monitor.work.bottom, monitor.bounds.bottom);
        // Wine has shcore.dll, so the DPI is known.
        EXPECT_GE(monitor.dpi.value_or(0), 96);
    }
    EXPECT_EQ(m_desktop->foreground_window(), window_rect(m_window.get()));
}

// The accent palette value, put back as it was after the test.
class AccentPalette {
public:
    static constexpr const wchar_t* k_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";
    AccentPalette() {
        DWORD size = sizeof(m_saved);
        m_had_value = RegGetValueW(HKEY_CURRENT_USER, k_key, L"AccentPalette", RRF_RT_REG_BINARY, nullptr,
                                   m_saved, &size) == ERROR_SUCCESS;
        m_saved_size = size;
    }
    ~AccentPalette() {
        if (m_had_value)
            set(std::vector<std::uint8_t>(m_saved, m_saved + m_saved_size));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, k_key, L"AccentPalette");
    }
    AccentPalette(const AccentPalette&) = delete;
    AccentPalette& operator=(const AccentPalette&) = delete;

    static bool set(const std::vector<std::uint8_t>& bytes) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, k_key, L"AccentPalette", REG_BINARY, bytes.data(),
                               static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }

private:
    std::uint8_t m_saved[256] = {};
    DWORD m_saved_size = 0;
    bool m_had_value = false;
};

TEST(IndicatorWin32Accent, ColourIsThePalettesSecondEntryWhenThePaletteHasItsSize) {
    AccentPalette restore;
    auto desktop = make_win32_indicator_desktop();
    std::vector<std::uint8_t> palette(32);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(10 + i);
    struct Case {
        const char* name;
        std::size_t size;
        std::optional<RgbColour> expected;
    };
    const Case cases[] = {
        {"a whole palette", 32, RgbColour{14, 15, 16}},
        {"a byte short", 31, std::nullopt},
        {"a byte more", 33, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> value = palette;
        value.resize(c.size, 0x77);
        ASSERT_TRUE(AccentPalette::set(value));
        EXPECT_EQ(desktop->accent_colour(), c.expected);
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, AccentPalette::k_key, L"AccentPalette");
    EXPECT_EQ(desktop->accent_colour(), std::nullopt);
}

// The caret of a real EDIT control in another process, found through its
// thread's GUI information.
class IndicatorWin32Caret : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_lock.owned()) << "another desktop test held the desktop for 90 s";
        ASSERT_TRUE(m_field.running()) << "the edit field program did not start";
        ASSERT_TRUE(m_field.come_to_front()) << "the edit field did not come to the front";
    }

    // Where the EDIT control draws the character at `index`, on the screen:
    // the caret before it starts there.
    ScreenPoint character_place(int index) {
        DWORD_PTR place = 0;
        SendMessageTimeoutW(m_field.edit(), EM_POSFROMCHAR, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG,
                            2000, &place);
        POINT point{static_cast<short>(LOWORD(place)), static_cast<short>(HIWORD(place))};
        ClientToScreen(m_field.edit(), &point);
        return {point.x, point.y};
    }

    void put_caret(const wchar_t* text, int index) {
        m_field.set_text(text);
        SendMessageTimeoutW(m_field.edit(), EM_SETSEL, static_cast<WPARAM>(index), static_cast<LPARAM>(index),
                            SMTO_ABORTIFHUNG, 2000, nullptr);
    }

    static std::optional<CaretLookup> look_up(CaretTracker& tracker) {
        tracker.request();
        std::optional<CaretLookup> found;
        wait_until([&] { return (found = tracker.take_result()).has_value(); }, 3000ms);
        return found;
    }

    DesktopTestLock m_lock;
    EditField m_field;
    std::unique_ptr<IndicatorDesktop> m_desktop = make_win32_indicator_desktop();
};

TEST_F(IndicatorWin32Caret, TrackerFindsTheEditControlsCaretOnTheScreen) {
    auto tracker = m_desktop->start_caret_tracker();
    ASSERT_NE(tracker, nullptr);
    struct Case {
        const char* name;
        const wchar_t* text;
        int index;
    };
    const Case cases[] = {
        {"first line", L"hello world", 5},
        {"second line", L"one\r\ntwo three", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_caret(c.text, c.index);
        const ScreenPoint expected = character_place(c.index);
        const auto found = look_up(*tracker);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->kind, CaretLookup::Kind::Caret);
        EXPECT_EQ((ScreenPoint{found->rect.left, found->rect.top}), expected);
        EXPECT_GT(found->rect.bottom, found->rect.top);
        EXPECT_GT(found->rect.right, found->rect.left);
        // A result is handed out once.
        EXPECT_EQ(tracker->take_result(), std::nullopt);
    }
}

TEST_F(IndicatorWin32Caret, IndicatorSitsBelowTheCaret) {
    put_caret(L"hello world", 5);
    const ScreenPoint caret = character_place(5);
    auto made = Indicator::create(*m_desktop, IndicatorSize::Normal);
    ASSERT_TRUE(made) << made.error().text;
    Indicator& indicator = **made;
    HWND window = layered_windows().front();
    indicator.show();
    EXPECT_TRUE(indicator.has_caret_tracker());
    listen(indicator, 9);
    ASSERT_TRUE(IsWindowVisible(window));
    const IndicatorGeometry& g = indicator.geometry();
    const RECT indicator_rect = [&] {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }();
    // The body's left edge is at the caret, a small gap below its bottom
    // (the image has the shadow's margin around the body).
    EXPECT_EQ(indicator_rect.left + g.margin, caret.x);
    EXPECT_GT(indicator_rect.top + g.margin, caret.y);
    EXPECT_LT(indicator_rect.top + g.margin, caret.y + 60);
    EXPECT_EQ(GetForegroundWindow(), m_field.top());
}

TEST(IndicatorWin32Tracker, WindowWithoutACaretGivesItsRectangle) {
    DesktopTestLock lock;
    ASSERT_TRUE(lock.owned());
    OwnWindow window;
    ASSERT_TRUE(window.come_to_front());
    auto desktop = make_win32_indicator_desktop();
    auto tracker = desktop->start_caret_tracker();
    ASSERT_NE(tracker, nullptr);
    tracker->request();
    std::optional<CaretLookup> found;
    ASSERT_TRUE(wait_until([&] { return (found = tracker->take_result()).has_value(); }, 3000ms));
    EXPECT_EQ(*found, (CaretLookup{CaretLookup::Kind::Window, window_rect(window.get())}));
}

TEST(IndicatorWin32Tracker, DestroyingATrackerEndsItsThreadWhetherIdleOrAsked) {
    DesktopTestLock lock;
    ASSERT_TRUE(lock.owned());
    // The window in front belongs to this thread, which does not handle
    // messages while it ends the trackers: as when the host's own window
    // was in front when the user stopped.
    OwnWindow window;
    ASSERT_TRUE(window.come_to_front());
    auto desktop = make_win32_indicator_desktop();
    for (int round = 0; round < 6; ++round) {
        auto tracker = desktop->start_caret_tracker();
        ASSERT_NE(tracker, nullptr);
        if (round % 2 == 1) {
            tracker->request();
            std::this_thread::sleep_for(50ms);
        }
        tracker.reset();
    }
}

}  // namespace
}  // namespace orlato

// The listening indicator as a person sees it: the real host process, the
// GTK field in front, a dictation started with the hotkey, and screenshots
// of the test X server. The server has no compositing manager, so the pill's
// soft edge is not blended: the checks look at its shape, its body colour
// and its bars, not at exact values.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "host_process_fixture.h"
#include "indicator_x11_support.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

// xdotool's --shell answers as NAME=value lines.
std::map<std::string, long> shell_values(const std::string& text) {
    std::map<std::string, long> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        values[line.substr(0, equals)] = std::strtol(line.c_str() + equals + 1, nullptr, 10);
    }
    return values;
}

struct WindowBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

WindowBox window_box(WindowHandle window) {
    auto values = shell_values(command_output("xdotool getwindowgeometry --shell " + std::to_string(window)));
    const int x = static_cast<int>(values["X"]);
    const int y = static_cast<int>(values["Y"]);
    return {x, y, x + static_cast<int>(values["WIDTH"]), y + static_cast<int>(values["HEIGHT"])};
}

class HostIndicatorTest : public HostProcessTest {
protected:
    void SetUp() override {
        HostProcessTest::SetUp();
        if (IsSkipped()) return;
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override {
        if (m_display != nullptr) XCloseDisplay(m_display);
        HostProcessTest::TearDown();
    }
    ScreenRect screen() const {
        const int number = DefaultScreen(m_display);
        return {0, 0, DisplayWidth(m_display, number), DisplayHeight(m_display, number)};
    }
    // Looks at the screen until the pill's body shows (or has gone), at
    // most `limit`; its box, empty when there is none.
    ScreenRect pill_until(bool shown, std::chrono::seconds limit = 10s) {
        ScreenRect body;
        eventually(
            [&] {
                const Screenshot shot(m_display);
                body = shot.valid() ? shot.find_body(screen()) : ScreenRect{};
                return (body.right > body.left) == shown;
            },
            limit);
        return body;
    }

    Display* m_display = nullptr;
};

TEST_F(HostIndicatorTest, ThePillShowsAtTheFieldWhileListeningLetsClicksThroughAndFadesAfterTheStop) {
    start_host();
    const WindowBox field = window_box(m_field->window());
    ASSERT_GT(field.right, field.left);

    xdotool("key F1");
    ASSERT_TRUE(wait_state("listening"));
    const ScreenRect pill = pill_until(true);
    const std::string picture =
        save_screenshot("host-listening", ScreenRect{field.left, field.top, field.right, field.bottom});
    ASSERT_GT(pill.right, pill.left) << "no pill on the screen; see " << picture;
    const Screenshot shot(m_display);
    const int pill_width = pill.right - pill.left;
    const int pill_height = pill.bottom - pill.top;

    // A pill wider than high, over the bottom of the field's window (the
    // test's field gives no caret to the accessibility bus), centred on it.
    EXPECT_GT(pill_width, pill_height);
    EXPECT_GE(pill_width, 40);
    EXPECT_LE(pill_width, 200);
    EXPECT_NEAR((pill.left + pill.right) / 2, (field.left + field.right) / 2, 3);
    EXPECT_LE(pill.bottom, field.bottom);
    EXPECT_GE(pill.bottom, field.bottom - 80);
    // The bars: brighter than the body, inside it.
    int bar_pixels = 0;
    for (int y = pill.top; y < pill.bottom; ++y)
        for (int x = pill.left; x < pill.right; ++x) bar_pixels += shot.at(x, y).red > 100;
    EXPECT_GE(bar_pixels, 20) << "no bars in the pill";
    // Round ends: the corners of its box show what lies underneath.
    EXPECT_FALSE(shot.at(pill.left, pill.top).near(k_body_colour, 3));
    EXPECT_FALSE(shot.at(pill.right - 1, pill.bottom - 1).near(k_body_colour, 3));

    // Click-through: for the X server, the pointer over the pill is over
    // the field's window, which a click there therefore reaches.
    const int middle_x = (pill.left + pill.right) / 2;
    const int middle_y = (pill.top + pill.bottom) / 2;
    xdotool("mousemove " + std::to_string(middle_x) + " " + std::to_string(middle_y));
    Window root = 0, under = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &under, &root_x, &root_y, &x, &y, &buttons);
    EXPECT_EQ(root_x, middle_x);
    EXPECT_EQ(static_cast<WindowHandle>(under), m_field->window());

    // The stop: the pill sweeps while the last words are typed, then fades.
    xdotool("key F1");
    ASSERT_TRUE(wait_state("idle"));
    const ScreenRect after = pill_until(false, 20s);
    EXPECT_EQ(after.right, after.left)
        << "the pill stayed; see "
        << save_screenshot("host-stopped", ScreenRect{field.left, field.top, field.right, field.bottom});
}

}  // namespace
}  // namespace orlato::desktop

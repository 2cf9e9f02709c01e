/*
 * Checks where the indicator's body goes and which monitor decides it. Placement takes a caret, a
 * window or a whole screen together with the work area, the scale and the body size, and yields
 * the top left corner of the body and the direction of the slide. The work area and scale come
 * from a monitor, so the choice of monitor and the step from DPI to scale are tested as well. The
 * functions work on plain rectangles, which lets the tables describe screens that need not exist.
 */
#include "core/indicator/indicator_placement.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

// A 1920 x 1080 screen with a 40-pixel task bar at the bottom.
constexpr ScreenRect k_work{0, 0, 1920, 1040};
// The body at scale 1, without the image's margin. It is passed in finished, so a case with
// another scale changes only the distances unless it also passes another size.
constexpr BodySize k_body{51, 23};

TEST(IndicatorPlacement, CaretPlacementPrefersBelowAndStaysInTheWorkArea) {
    struct Case {
        const char* name;
        ScreenRect caret;
        ScreenRect work;
        double scale;
        Placement expected;
    };
    // At scale 1 the pill sits 6 pixels from the caret and 8 from the work area's edges. Below:
    // 318 + 6 = 324. Above: 1010 - 6 - 23 = 981. Right edge: 1920 - 8 - 51 = 1861. On the second
    // monitor 1400 - 9 - 23 = 1368 is still too low and is pulled up to 1400 - 12 - 23 = 1365. In
    // the short area the top limit wins over the bottom one. Direction -1 goes with below, 1 with
    // above.
    const Case cases[] = {
        {"below the caret", {500, 300, 502, 318}, k_work, 1, {{500, 324}, -1}},
        {"above it near the bottom edge", {500, 1010, 502, 1028}, k_work, 1, {{500, 981}, 1}},
        {"spacing and margin scale", {500, 1010, 502, 1028}, k_work, 2, {{500, 975}, 1}},
        {"kept left of the right edge", {1910, 300, 1912, 318}, k_work, 1, {{1861, 324}, -1}},
        {"kept right of the left edge", {-40, 300, -38, 318}, k_work, 1, {{8, 324}, -1}},
        {"kept below the top edge", {500, -200, 502, -180}, k_work, 1, {{500, 8}, -1}},
        // Neither side fits: below wins and the pill is kept inside.
        {"a work area too short", {50, 10, 52, 28}, {0, 0, 300, 30}, 1, {{50, 8}, -1}},
        {"a second monitor's work area",
         {2500, 1400, 2502, 1420},
         {1920, 0, 4480, 1400},
         1.5,
         {{2500, 1365}, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caret_placement(c.caret, c.work, c.scale, k_body), c.expected) << c.name;
}

TEST(IndicatorPlacement, WindowAndScreenPlacementsCentreNearTheBottom) {
    struct Case {
        const char* name;
        Placement actual;
        Placement expected;
    };
    // Over a window the body ends 28 pixels above the bottom edge: 700 - 28 - 23 = 649. The window
    // is not cut to the screen first: the wide one is centred on 1250, giving 1224. Only the
    // result is kept inside, so the tall one ends at 1040 - 8 - 23 = 1009. Over a screen the
    // distance is 48 pixels times the scale.
    const Case cases[] = {
        {"window", window_placement({100, 100, 900, 700}, k_work, 1, k_body), {{474, 649}, 1}},
        {"window reaching below the screen",
         window_placement({100, 100, 900, 2000}, k_work, 1, k_body),
         {{474, 1009}, 1}},
        {"window wider than the screen",
         window_placement({-500, 100, 3000, 700}, k_work, 1, k_body),
         {{1224, 649}, 1}},
        {"screen", screen_placement(k_work, 1, k_body), {{934, 969}, 1}},
        {"screen at scale 2", screen_placement(k_work, 2, {102, 46}), {{909, 1040 - 46 - 96}, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(IndicatorPlacement, MonitorScaleComesFromTheDpiWithinLimits) {
    struct Case {
        std::optional<int> dpi;
        double scale;
    };
    // The scale is dpi / 96, held between 1 and 10; a missing, zero or negative DPI counts as 1.
    const Case cases[] = {{std::nullopt, 1}, {0, 1},     {-96, 1},  {95, 1},   {96, 1},
                          {97, 97 / 96.0},   {144, 1.5}, {960, 10}, {1000, 10}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(monitor_scale(c.dpi), c.scale) << c.dpi.value_or(-1);
    // One DPI step, a difference of 0.0104, must count as a new scale, while 0.005 must not.
    EXPECT_TRUE(scale_differs(1, monitor_scale(97)));
    EXPECT_FALSE(scale_differs(1.5, 1.505));
}

TEST(IndicatorPlacement, MonitorIsTheNearestToThePointOrTheOneShowingTheWindow) {
    const std::vector<MonitorInfo> monitors{
        {{0, 0, 1920, 1080}, k_work, 96, false},
        {{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 144, true},
    };
    struct Case {
        ScreenPoint point;
        int expected;
    };
    // Distance is measured to the monitor's bounds: (1000, 1200) is 120 below the first monitor
    // and 920 left of the second.
    const Case cases[] = {
        {{100, 100}, 0}, {{2000, 100}, 1}, {{9000, 9000}, 1}, {{-300, 500}, 0}, {{1000, 1200}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(nearest_monitor(monitors, c.point), &monitors[static_cast<std::size_t>(c.expected)])
            << c.point.x << "," << c.point.y;
    EXPECT_EQ(nearest_monitor({}, {0, 0}), nullptr);

    // The window has 120 of its columns on the first monitor and 480 on the second, so the larger
    // share decides.
    EXPECT_EQ(window_monitor(monitors, ScreenRect{1800, 0, 2400, 500}), &monitors[1]);
    EXPECT_EQ(window_monitor(monitors, ScreenRect{0, 0, 1000, 500}), &monitors[0]);
    EXPECT_EQ(window_monitor(monitors, std::nullopt), &monitors[1]);  // the primary
    // A window that touches no monitor gets the primary, although the other one is nearer.
    EXPECT_EQ(window_monitor(monitors, ScreenRect{-900, -900, -800, -800}), &monitors[1]);
    // Two equal copies, so only the address can tell that the first was taken.
    const std::vector<MonitorInfo> no_primary{monitors[0], monitors[0]};
    EXPECT_EQ(window_monitor(no_primary, std::nullopt), &no_primary[0]);  // no primary: the first
    EXPECT_EQ(window_monitor({}, ScreenRect{0, 0, 10, 10}), nullptr);
}

}  // namespace
}  // namespace orlato

// The DPI the X11 indicator believes for a monitor: its physical size when
// that looks like a real screen's, else the user's Xft.dpi.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/x11/x11_screen_facts.h"

namespace orlato::x11 {
namespace {

// Runs monitor_dpi() over a table of monitors: a row gives a size in pixels and in millimetres,
// the resource text, and the DPI expected, or nullopt when neither source helps. One parameterised
// test takes the rows in turn, and the name field labels them in the test list and in failures.
struct DpiCase {
    const char* name;
    int width_px, height_px, width_mm, height_mm;
    const char* resources;
    std::optional<int> expected;
};

void PrintTo(const DpiCase& c, std::ostream* out) {
    *out << c.name;
}

class MonitorDpiTest : public testing::TestWithParam<DpiCase> {};

TEST_P(MonitorDpiTest, BelievesThePhysicalSizeOnlyWhenPlausible) {
    const DpiCase& c = GetParam();
    EXPECT_EQ(monitor_dpi(c.width_px, c.height_px, c.width_mm, c.height_mm, c.resources), c.expected);
}

// The first row works out as 1920 * 25.4 / 527 = 92.5, so 93, and its Xft.dpi of 144 is passed
// over. The 160 x 90 mm row would give 304.8 on both axes, so agreement alone does not make a size
// plausible; 527 x 100 mm gives 92.5 across but 274.3 down.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorDpiTest,
    testing::Values(DpiCase{"Desktop24Inch", 1920, 1080, 527, 296, "Xft.dpi:\t144\n", 93},
                    DpiCase{"Laptop4K", 3840, 2160, 344, 194, "", 284},
                    DpiCase{"NoSizeUsesXftDpi", 1920, 1080, 0, 0, "Xcursor.size:\t24\nXft.dpi:\t144\n", 144},
                    DpiCase{"AspectRatioSizeUsesXftDpi", 1920, 1080, 160, 90, "Xft.dpi: 120\n", 120},
                    DpiCase{"UnevenSizeUsesXftDpi", 1920, 1080, 527, 100, "Xft.dpi:\t96\n", 96},
                    DpiCase{"NothingKnown", 1920, 1080, 0, 0, "", std::nullopt},
                    DpiCase{"XftDpiNotANumber", 1920, 1080, 0, 0, "Xft.dpi:\tlarge\n", std::nullopt},
                    DpiCase{"OtherResourceEndingInXftDpi", 1920, 1080, 0, 0, "MyXft.dpi:\t200\n",
                            std::nullopt}),
    [](const testing::TestParamInfo<DpiCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlato::x11

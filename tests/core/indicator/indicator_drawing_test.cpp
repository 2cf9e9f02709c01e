/*
 * Checks the indicator's measurements and its software drawing on small images, by reading back
 * single pixels. The geometry is tested first, because the later tests build on it: it sizes the
 * background, and a frame is the background with the bars drawn over it. In between, the shape
 * primitives are tested alone, from the signed distance up to filling and the inner ring. Pixels
 * are four bytes in the order blue, green, red, alpha, with the colour already multiplied by
 * alpha.
 */
#include "core/indicator/indicator_drawing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace orlato {
namespace {

// Holds ints rather than bytes, so channels can be summed without wrapping and print as numbers.
struct Bgra {
    int b, g, r, a;
    bool operator==(const Bgra&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Bgra. Without it a failed comparison would not show readable channels.
void PrintTo(const Bgra& p, std::ostream* os) {
    *os << "bgra(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

Bgra pixel(const IndicatorImage& image, int x, int y) {
    // Rows follow each other without padding, four bytes a pixel: (4, 4) in an image 10 wide
    // starts at byte (4 * 10 + 4) * 4 = 176. Nothing checks the range, so x and y must lie inside
    // the image.
    const std::uint8_t* p = image.bgra.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

IndicatorImage filled(int width, int height, Bgra value) {
    // Starts without pixels; the loop appends four bytes for each. The value is stored as given,
    // so callers pass colours already multiplied by alpha.
    IndicatorImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        image.bgra.insert(image.bgra.end(),
                          {static_cast<std::uint8_t>(value.b), static_cast<std::uint8_t>(value.g),
                           static_cast<std::uint8_t>(value.r), static_cast<std::uint8_t>(value.a)});
    return image;
}

// The widths add up: at scale 1 the body is two pads, seven bars and six gaps, 18 + 21 + 12 = 51,
// and the image adds a margin on each side, 63. Large doubles a, so Large at scale 1 equals Normal
// at scale 2. The limits on a are 0.5 and 16: scale 0.1 is raised to 0.5, and Large at scale 10
// would be 20 but is held at 16.
TEST(IndicatorGeometry, MeasuresFollowTheDrawingScaleWithinItsLimits) {
    struct Case {
        double scale;
        IndicatorSize size;
        IndicatorGeometry expected;
    };
    // a, bar width, gap, pitch, travel, body height, pad, body width, margin,
    // image width and height, outline.
    const Case cases[] = {
        {1, IndicatorSize::Normal, {1, 3, 2, 5, 10, 23, 9, 51, 6, 63, 37, 1}},
        {1.5, IndicatorSize::Normal, {1.5, 5, 3, 8, 14, 33, 14, 81, 9, 99, 54, 2}},
        {2, IndicatorSize::Normal, {2, 6, 4, 10, 18, 42, 18, 102, 12, 126, 70, 2}},
        {1, IndicatorSize::Large, {2, 6, 4, 10, 18, 42, 18, 102, 12, 126, 70, 2}},
        {0.1, IndicatorSize::Normal, {0.5, 2, 1, 3, 4, 10, 5, 30, 3, 36, 17, 1}},
        {10, IndicatorSize::Normal, {10, 30, 20, 50, 90, 210, 90, 510, 60, 630, 350, 10}},
        {10, IndicatorSize::Large, {16, 48, 32, 80, 144, 336, 144, 816, 96, 1008, 560, 16}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indicator_geometry(c.scale, c.size), c.expected) << "scale " << c.scale;
}

TEST(IndicatorDrawing, SignedDistanceIsNegativeInsideAndMeasuresToTheRoundedCorner) {
    // Centre (10, 10), half width 6, half height 4, corner radius 2. The corner arc is thus
    // centred on (14, 12), and the last point, (18, 16), is 4 away from it both ways: 5.66 - 2 =
    // 3.66.
    const RoundedRect shape{10, 10, 6, 4, 2};
    struct Case {
        double x, y, expected;
    };
    const Case cases[] = {
        {10, 10, -4},                                // centre: nearest edge is the long side
        {10, 4, 2},                                  // above the top edge
        {18, 10, 2},                                 // right of the right edge
        {16 + 2, 14 + 2, std::hypot(4.0, 4.0) - 2},  // off the corner: to the arc, not the box
    };
    for (const Case& c : cases)
        EXPECT_NEAR(signed_distance(shape, c.x, c.y), c.expected, 1e-9) << c.x << "," << c.y;
}

TEST(IndicatorDrawing, FillCoversInsideFullyItsEdgeByHalfAndLeavesTheRestAlone) {
    IndicatorImage image = filled(10, 10, {0, 0, 0, 0});
    // The square runs from 2.5 to 7.5, and a pixel is judged at its centre. Pixel 4 has its centre
    // at 4.5, well inside; pixel 2 at 2.5, exactly on the edge, so it gets half; pixel 1 at 1.5, a
    // whole pixel outside, so it gets nothing.
    fill_rounded_rect(image, RoundedRect{5, 5, 2.5, 2.5, 0}, {10, 20, 30}, 1);
    EXPECT_EQ(pixel(image, 4, 4), (Bgra{30, 20, 10, 255}));
    EXPECT_EQ(pixel(image, 2, 4), (Bgra{15, 10, 5, 128}));  // centre on the edge
    EXPECT_EQ(pixel(image, 1, 4), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(pixel(image, 8, 8), (Bgra{0, 0, 0, 0}));
}

TEST(IndicatorDrawing, FillCompositesPremultipliedOverWhatIsThere) {
    struct Case {
        const char* name;
        Bgra under;
        RgbColour colour;
        double opacity;
        Bgra expected;
    };
    const Case cases[] = {
        {"half red over opaque white", {255, 255, 255, 255}, {255, 0, 0}, 0.5, {128, 128, 255, 255}},
        {"half white over half black", {0, 0, 0, 128}, {255, 255, 255}, 0.5, {128, 128, 128, 192}},
        {"nothing at opacity 0", {1, 2, 3, 4}, {255, 255, 255}, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        IndicatorImage image = filled(4, 4, c.under);
        // The square covers the whole image, so at pixel (1, 1) only the opacity matters. Half
        // white over half black gives alpha 127.5 + 128 * 0.5 = 191.5, rounded to 192.
        fill_rounded_rect(image, RoundedRect{2, 2, 2, 2, 0}, c.colour, c.opacity);
        EXPECT_EQ(pixel(image, 1, 1), c.expected) << c.name;
    }
}

TEST(IndicatorDrawing, InnerRingColoursTheEdgeBandOnly) {
    IndicatorImage image = filled(40, 20, {0, 0, 0, 255});
    // The pill spans rows 2 to 18. The three pixels read below have their centres 7.5 inside, 1.5
    // inside and 1.5 outside its edge.
    fill_inner_ring(image, pill(20, 10, 18, 8), 0.5, 2, {255, 255, 255}, 1);
    EXPECT_EQ(pixel(image, 20, 10), (Bgra{0, 0, 0, 255}));       // middle
    EXPECT_EQ(pixel(image, 20, 3), (Bgra{255, 255, 255, 255}));  // 1.5 px inside the top edge
    EXPECT_EQ(pixel(image, 20, 0), (Bgra{0, 0, 0, 255}));        // outside
}

TEST(IndicatorDrawing, BackgroundHasAnOpaqueBodyASoftShadowBelowAndClearCorners) {
    const IndicatorGeometry g = indicator_geometry(1, IndicatorSize::Normal);
    const IndicatorImage image = draw_background(g);
    ASSERT_EQ(image.width, 63);
    ASSERT_EQ(image.height, 37);
    EXPECT_EQ(pixel(image, 31, 18), (Bgra{0x20, 0x20, 0x22, 255}));
    EXPECT_EQ(pixel(image, 0, 0), (Bgra{0, 0, 0, 0}));
    // Just below the body, over the dropped shape: black, partly opaque.
    const Bgra shadow = pixel(image, 31, g.margin + g.body_height);
    // Channels cannot be negative, so a sum of 0 means that each one is 0.
    EXPECT_EQ(shadow.r + shadow.g + shadow.b, 0);
    EXPECT_GT(shadow.a, 0);
    // 0.22 * 255 is 56.1; the limit of 57 leaves room for rounding.
    EXPECT_LE(shadow.a, 57);  // at most 0.22 opaque
    // The outline lightens the body's top row a little.
    const Bgra rim = pixel(image, 31, g.margin);
    EXPECT_GT(rim.r, 0x22);
    EXPECT_LT(rim.r, 0x60);
}

TEST(IndicatorDrawing, FrameBarsGrowWithHeightAndTakeTheAccent) {
    const IndicatorGeometry g = indicator_geometry(1, IndicatorSize::Normal);
    const IndicatorImage background = draw_background(g);
    // Bars not set below stay at height 0 and accent 0, which is a silent white bar. Bar 0 is full
    // and white, bar 3 silent but fully accented, so height and colour are tested apart.
    BarLooks bars{};
    bars[0] = {1, 0};
    bars[3] = {0, 1};
    IndicatorImage frame;
    draw_frame(background, g, bars, {255, 0, 0}, frame);
    const int centre_y = g.margin + g.body_height / 2;
    // Middle column of bar i: 6 + 9 + 1 = 16 for bar 0 and, at a pitch of 5, 31 for bar 3.
    const auto bar_x = [&](int i) { return g.margin + g.pad + i * g.pitch + g.bar_width / 2; };
    // A full bar reaches travel/2 above the middle; a silent one does not.
    EXPECT_EQ(pixel(frame, bar_x(0), centre_y - 6), (Bgra{255, 255, 255, 255}));
    // Comparing with the background also shows that the frame keeps it wherever no bar is drawn.
    EXPECT_EQ(pixel(frame, bar_x(1), centre_y - 6), pixel(background, bar_x(1), centre_y - 6));
    // Silent white bars are 55 % opaque over the body; accented ones opaque.
    EXPECT_EQ(pixel(frame, bar_x(1), centre_y), (Bgra{155, 155, 156, 255}));
    EXPECT_EQ(pixel(frame, bar_x(3), centre_y), (Bgra{0, 0, 255, 255}));
}

}  // namespace
}  // namespace orlato

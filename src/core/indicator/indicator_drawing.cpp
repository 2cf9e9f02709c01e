#include "core/indicator/indicator_drawing.h"

#include <algorithm>
#include <cmath>

namespace orlato {
namespace {

constexpr RgbColour k_body_colour{0x22, 0x20, 0x20};
constexpr RgbColour k_white{255, 255, 255};
constexpr RgbColour k_black{0, 0, 0};
constexpr double k_shadow_opacity = 0.22;
constexpr double k_outline_opacity = 0.16;

int round_to_int(double value) {
    return static_cast<int>(std::lround(value));
}

// The result lies between two channel values, so it is never negative and
// adding a half before truncating rounds it (faster than std::lround, which
// matters at thousands of pixels a frame).
std::uint8_t move_towards(std::uint8_t from, int to, double amount) {
    return static_cast<std::uint8_t>(std::min(static_cast<int>(from + (to - from) * amount + 0.5), 255));
}

// Moves one premultiplied pixel towards an opaque colour by `coverage`, which
// is the "over" operator for a source of that colour and that alpha.
void blend_pixel(std::uint8_t* pixel, RgbColour colour, double coverage) {
    if (coverage <= 0) return;
    pixel[0] = move_towards(pixel[0], colour.blue, coverage);
    pixel[1] = move_towards(pixel[1], colour.green, coverage);
    pixel[2] = move_towards(pixel[2], colour.red, coverage);
    pixel[3] = move_towards(pixel[3], 255, coverage);
}

double edge_coverage(double distance) {
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

// Calls `coverage_at(distance)` for each pixel centre near the shape (its
// box grown by `reach` pixels) and blends the colour by what it returns.
template <class Coverage>
void blend_shape(IndicatorImage& image, const RoundedRect& shape, double reach, RgbColour colour,
                 Coverage coverage_at) {
    const int x0 = std::max(0, static_cast<int>(std::floor(shape.centre_x - shape.half_width - reach)));
    const int x1 =
        std::min(image.width, static_cast<int>(std::ceil(shape.centre_x + shape.half_width + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(shape.centre_y - shape.half_height - reach)));
    const int y1 =
        std::min(image.height, static_cast<int>(std::ceil(shape.centre_y + shape.half_height + reach)));
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = image.bgra.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (int x = x0; x < x1; ++x)
            blend_pixel(row + x * 4, colour, coverage_at(signed_distance(shape, x + 0.5, y + 0.5)));
    }
}

IndicatorImage blank_image(int width, int height) {
    return IndicatorImage{width, height,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
}

RoundedRect body_shape(const IndicatorGeometry& g) {
    return pill(g.margin + g.body_width / 2.0, g.margin + g.body_height / 2.0, g.body_width / 2.0,
                g.body_height / 2.0);
}

}  // namespace

IndicatorGeometry indicator_geometry(double monitor_scale, IndicatorSize size) {
    IndicatorGeometry g;
    g.a = std::clamp(size == IndicatorSize::Large ? monitor_scale * 2 : monitor_scale, 0.5, 16.0);
    const double a = g.a;
    const int step = round_to_int(4.5 * a);
    g.bar_width = round_to_int(3 * a);
    g.gap = round_to_int(2 * a);
    g.pitch = g.bar_width + g.gap;
    g.travel = 2 * step;
    g.body_height = g.bar_width + 4 * step;
    g.pad = std::max(round_to_int(9 * a), 1);
    g.body_width = 2 * g.pad + g.bar_width + (k_bar_count - 1) * g.pitch;
    g.margin = std::max(round_to_int(6 * a), 1);
    g.image_width = 2 * g.margin + g.body_width;
    g.image_height = 2 * g.margin + g.gap + g.body_height;
    g.outline = std::max(round_to_int(a), 1);
    return g;
}

RoundedRect pill(double centre_x, double centre_y, double half_width, double half_height) {
    return RoundedRect{centre_x, centre_y, half_width, half_height, std::min(half_width, half_height)};
}

double signed_distance(const RoundedRect& shape, double x, double y) {
    const double qx = std::abs(x - shape.centre_x) - (shape.half_width - shape.radius);
    const double qy = std::abs(y - shape.centre_y) - (shape.half_height - shape.radius);
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    // No std::hypot: its care for overflow costs more than the whole blend,
    // and these distances are a few thousand pixels at most.
    const double outside = std::sqrt(ox * ox + oy * oy);
    const double inside = std::min(std::max(qx, qy), 0.0);
    return outside + inside - shape.radius;
}

void fill_rounded_rect(IndicatorImage& image, const RoundedRect& shape, RgbColour colour, double opacity) {
    blend_shape(image, shape, 1, colour, [opacity](double d) { return edge_coverage(d) * opacity; });
}

void fill_inner_ring(IndicatorImage& image, const RoundedRect& shape, double inset, double width,
                     RgbColour colour, double opacity) {
    // The band is the shape shrunk by `inset` less the shape shrunk by
    // `inset + width`; both edges keep their anti-aliasing.
    blend_shape(image, shape, 1, colour, [=](double d) {
        return (edge_coverage(d + inset) - edge_coverage(d + inset + width)) * opacity;
    });
}

IndicatorImage draw_background(const IndicatorGeometry& g) {
    IndicatorImage image = blank_image(g.image_width, g.image_height);
    const RoundedRect body = body_shape(g);
    RoundedRect dropped = body;
    dropped.centre_y += g.gap;
    const double m = g.margin;
    blend_shape(image, dropped, m, k_black, [m](double d) {
        const double outside = std::max(d, 0.0);
        if (outside >= m) return 0.0;
        const double fall = 1 - outside / m;
        return k_shadow_opacity * fall * fall;
    });
    fill_rounded_rect(image, body, k_body_colour, 1);
    fill_inner_ring(image, body, 0.5, g.outline, k_white, k_outline_opacity);
    return image;
}

void draw_frame(const IndicatorImage& background, const IndicatorGeometry& g, const BarLooks& bars,
                RgbColour accent, IndicatorImage& frame) {
    frame.width = background.width;
    frame.height = background.height;
    frame.bgra.assign(background.bgra.begin(), background.bgra.end());
    const double first_x = g.margin + (g.body_width - g.bar_width - (k_bar_count - 1) * g.pitch) / 2.0;
    const double centre_y = g.margin + g.body_height / 2.0;
    for (int i = 0; i < k_bar_count; ++i) {
        const BarLook& bar = bars[static_cast<std::size_t>(i)];
        const double h = std::clamp(bar.height, 0.0, 1.0);
        const double c = std::clamp(bar.accent_weight, 0.0, 1.0);
        const auto tint = [c](std::uint8_t towards) { return move_towards(255, towards, c); };
        const RgbColour colour{tint(accent.red), tint(accent.green), tint(accent.blue)};
        // Taller bars are more opaque, and accented bars fully so.
        const double k = 0.55 + 0.45 * h;
        const double opacity = (1 - k) * c + k;
        const double height = g.bar_width + h * g.travel;
        fill_rounded_rect(
            frame, pill(first_x + i * g.pitch + g.bar_width / 2.0, centre_y, g.bar_width / 2.0, height / 2.0),
            colour, opacity);
    }
}

}  // namespace orlato

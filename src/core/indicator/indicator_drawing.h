#pragma once
// The indicator's picture: a dark pill with a soft shadow and a faint
// outline (the background, drawn once per scale and accent colour), and
// seven level bars drawn over a copy of it for every frame. Everything is
// measured from one drawing scale so that the pill looks the same on every
// monitor, and everything is drawn into premultiplied pixels so the two
// systems only have to put them on screen.
//
// Pure functions; any thread.

#include <array>

#include "platform/indicator.h"

namespace orlato {

enum class IndicatorSize : std::uint8_t { Normal, Large };

// The accent colour used when the system does not tell one.
inline constexpr RgbColour k_default_accent{76, 194, 255};
inline constexpr int k_bar_count = 7;

// The measures of the pill in whole pixels, derived from the drawing scale.
struct IndicatorGeometry {
    double a = 1;  // the drawing scale
    int bar_width = 0;
    int gap = 0;     // between bars, and the shadow's drop
    int pitch = 0;   // from one bar to the next
    int travel = 0;  // how much a bar grows from silence to full level
    int body_height = 0;
    int pad = 0;  // between the body's side and the outer bar
    int body_width = 0;
    int margin = 0;  // room for the shadow around the body
    int image_width = 0;
    int image_height = 0;
    int outline = 0;
    bool operator==(const IndicatorGeometry&) const = default;
};

// The monitor scale (DPI / 96) is doubled for the large indicator and kept
// within 0.5 to 16 before anything is measured.
IndicatorGeometry indicator_geometry(double monitor_scale, IndicatorSize size);

// A rounded rectangle by its centre, half extents and corner radius.
struct RoundedRect {
    double centre_x = 0;
    double centre_y = 0;
    double half_width = 0;
    double half_height = 0;
    double radius = 0;
};

// A rectangle whose radius is half its shorter side.
RoundedRect pill(double centre_x, double centre_y, double half_width, double half_height);

// The signed distance from a point to the shape: negative inside.
double signed_distance(const RoundedRect& shape, double x, double y);

// Blends `colour` over the shape with anti-aliased edges: each pixel centre
// is covered by clamp(0.5 - distance, 0, 1) x opacity.
void fill_rounded_rect(IndicatorImage& image, const RoundedRect& shape, RgbColour colour, double opacity);

// Blends `colour` over the band that lies from `inset` to `inset + width`
// pixels inside the shape's edge.
void fill_inner_ring(IndicatorImage& image, const RoundedRect& shape, double inset, double width,
                     RgbColour colour, double opacity);

// Shadow, body and outline on a transparent image of the geometry's size.
IndicatorImage draw_background(const IndicatorGeometry& geometry);

// One bar: its height from silence (0) to full (1) and how strongly it shows
// the accent colour (0 white, 1 accent).
struct BarLook {
    double height = 0;
    double accent_weight = 0;
};
using BarLooks = std::array<BarLook, k_bar_count>;

// Copies the background into `frame` (reusing its storage) and draws the bars.
void draw_frame(const IndicatorImage& background, const IndicatorGeometry& geometry, const BarLooks& bars,
                RgbColour accent, IndicatorImage& frame);

}  // namespace orlato

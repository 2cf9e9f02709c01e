#include "base/tray_icon_pixels.h"

#include <algorithm>
#include <cmath>

namespace orlato {

namespace {

constexpr std::uint32_t k_white_rgb = 0xFFFFFF;

// How much of the pixel whose centre lies `distance` pixels inside an edge
// is covered, for a rim one pixel wide.
double coverage(double distance) {
    return std::clamp(distance + 0.5, 0.0, 1.0);
}

std::uint32_t argb(double alpha, std::uint32_t rgb) {
    const auto a = static_cast<std::uint32_t>(std::lround(alpha * 255.0));
    return a << 24 | rgb;
}

}  // namespace

std::vector<std::uint32_t> draw_tray_icon(TrayIconLook look, int size) {
    size = std::max(size, 8);
    const std::uint32_t disc_rgb = look == TrayIconLook::Listening ? k_tray_listening_rgb : k_tray_idle_rgb;
    const double centre = size / 2.0;
    const double radius = size / 2.0 - 0.5;

    // Three bars, the middle one the tallest, as a level meter: each a
    // twelfth of the size wide (at least one pixel), with a gap as wide.
    const double bar_width = std::max(1.0, std::round(size / 8.0));
    const double heights[3] = {size * 0.30, size * 0.50, size * 0.30};
    const double first_left = std::round(centre - bar_width * 2.5);

    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - centre;
            const double dy = y + 0.5 - centre;
            const double inside = coverage(radius - std::sqrt(dx * dx + dy * dy));
            if (inside <= 0.0) continue;
            bool on_bar = false;
            for (int bar = 0; bar < 3; ++bar) {
                const double left = first_left + bar * bar_width * 2.0;
                const double top = std::round(centre - heights[bar] / 2.0);
                const double bottom = std::round(centre + heights[bar] / 2.0);
                on_bar = on_bar || (x >= left && x < left + bar_width && y >= top && y < bottom);
            }
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                   static_cast<std::size_t>(x)] = argb(inside, on_bar ? k_white_rgb : disc_rgb);
        }
    }
    return pixels;
}

}  // namespace orlato

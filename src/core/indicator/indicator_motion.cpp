#include "core/indicator/indicator_motion.h"

#include <algorithm>
#include <cmath>

namespace orlato {
namespace {

constexpr double k_full_input = 32767;
constexpr double k_rise = 0.6;
constexpr double k_fall = 0.2;
constexpr double k_sweep_width = 1.6;
constexpr double k_sweep_min_height = 0.22;

}  // namespace

void LevelHistory::step(int input_level) {
    const double level = std::clamp(input_level / k_full_input, 0.0, 1.0);
    // The square root lifts quiet speech so that the bars move for a normal
    // voice, not only for shouting.
    const double x = std::min(std::sqrt(1.6 * level), 1.0);
    const double previous = m_values[0];
    std::move_backward(m_values.begin(), m_values.end() - 1, m_values.end());
    m_values[0] = previous + (x - previous) * (x > previous ? k_rise : k_fall);
}

std::array<double, k_bar_count> bar_heights(const LevelHistory& history) {
    const auto& values = history.values();
    std::array<double, k_bar_count> heights{};
    for (int i = 0; i < k_bar_count; ++i) {
        const int b = std::abs(i - k_bar_count / 2);
        const double p = 1.5 * b;
        const auto below = static_cast<std::size_t>(std::floor(p));
        const std::size_t above = std::min(below + 1, LevelHistory::k_length - 1);
        const double t = p - static_cast<double>(below);
        const double value = values[below] + (values[above] - values[below]) * t;
        heights[static_cast<std::size_t>(i)] = value * (1 - 0.62 * b / 3);
    }
    return heights;
}

BarLooks listening_bars(const LevelHistory& history) {
    BarLooks bars{};
    const auto heights = bar_heights(history);
    for (std::size_t i = 0; i < bars.size(); ++i) bars[i].height = heights[i];
    return bars;
}

BarLooks finishing_bars(const LevelHistory& history, int step) {
    BarLooks bars = listening_bars(history);
    const double whole = static_cast<double>(step) / k_sweep_steps;
    const double phase = whole - std::floor(whole);
    // The centre starts two bars left of the first and ends two right of the
    // last, so the highlight enters and leaves the pill smoothly.
    const double centre = phase * 10.2 - 1.6 - 0.5;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double g = (static_cast<double>(i) - centre) / k_sweep_width;
        const double weight = std::exp(-2 * g * g);
        bars[i].accent_weight = weight;
        bars[i].height = std::max(bars[i].height, k_sweep_min_height * weight);
    }
    return bars;
}

double eased_alpha(double alpha) {
    const double rest = 1 - std::clamp(alpha, 0.0, 1.0);
    return 1 - rest * rest * rest;
}

std::uint8_t constant_alpha(double alpha) {
    return static_cast<std::uint8_t>(std::lround(255 * eased_alpha(alpha)));
}

int slide_offset(double alpha, int direction, double scale) {
    return direction * static_cast<int>(std::lround((1 - eased_alpha(alpha)) * 4 * scale));
}

}  // namespace orlato

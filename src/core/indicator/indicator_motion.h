#pragma once
// How the indicator moves: the level history behind the bars (quick to rise,
// slow to fall, rippling outward from the middle bar), the highlight that
// sweeps across the bars while a dictation is being finished, and the
// easing of the fade and slide when the pill appears.
//
// Pure values and functions; any thread.

#include <array>

#include "core/indicator/indicator_drawing.h"

namespace orlato {

// Steps of the finishing timer after which the sweep gives up and the pill
// fades (about 30 seconds at 33 ms).
inline constexpr int k_finishing_step_limit = 900;
inline constexpr int k_sweep_steps = 34;

// The recent input levels, newest first, each 0 to 1.
class LevelHistory {
public:
    static constexpr std::size_t k_length = 6;

    LevelHistory() = default;
    // A history with these values, newest first (for pictures of a given
    // moment).
    explicit LevelHistory(const std::array<double, k_length>& values) : m_values(values) {}

    // One step with the input level (0 to 32,767; anything outside is
    // clamped).
    void step(int input_level);
    void reset() { m_values = {}; }
    const std::array<double, k_length>& values() const { return m_values; }

private:
    std::array<double, k_length> m_values{};
};

// The bar heights: the middle bar shows the newest level and each bar
// further out an older, smaller one, so the level ripples outward.
std::array<double, k_bar_count> bar_heights(const LevelHistory& history);

// The bars for a listening frame: the heights, no accent.
BarLooks listening_bars(const LevelHistory& history);

// The bars for finishing step `step` (0 upward): the heights with a
// highlight in the accent colour that crosses all bars every 34 steps; a
// highlighted bar keeps a minimum height so the sweep shows in silence.
BarLooks finishing_bars(const LevelHistory& history, int step);

// The fade's easing: 1 - (1 - alpha)^3.
double eased_alpha(double alpha);
// The window's whole-image opacity for that alpha, 0 to 255.
std::uint8_t constant_alpha(double alpha);
// How far the pill still is from its place while it fades in: it slides
// 4 scaled pixels along `direction` (+1 from below, -1 from above).
int slide_offset(double alpha, int direction, double scale);

}  // namespace orlato

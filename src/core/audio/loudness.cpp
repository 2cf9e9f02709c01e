/*
 * Measures loudness block by block, derives one gain from the finished levels and applies it per
 * sample. The meter must have seen the whole recording before the gain is taken.
 */
#include "core/audio/loudness.h"

#include <algorithm>
#include <cmath>

namespace orlato {

LevelMeter::LevelMeter(std::uint32_t rate) : m_block_length(std::max<std::uint32_t>(rate / 50, 1)) {}

void LevelMeter::add(std::span<const std::int16_t> samples) {
    for (std::int16_t sample : samples) {
        const double value = sample;
        // The sum and count carry over between calls, so how the input is split does not change
        // the levels.
        m_sum += value * value;
        if (++m_count == m_block_length) {
            m_levels.push_back(static_cast<float>(std::sqrt(m_sum / m_block_length)));
            m_sum = 0;
            m_count = 0;
        }
    }
}

float measure_gain(const LevelMeter& meter) {
    std::vector<float> levels = meter.block_levels();
    float percentile = 0;
    if (!levels.empty()) {
        // Always below the size: 10 levels give index 9, one gives 0.
        const std::size_t index = levels.size() * 9 / 10;
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(index), levels.end());
        percentile = levels[index];
    }
    // An empty meter yields 3277, clamped to 31.6; a percentile of 1000 yields 3.277.
    return std::clamp(3277.0f / std::max(percentile, 1.0f), k_min_gain, k_max_gain);
}

std::int16_t apply_gain(std::int16_t sample, float gain) {
    constexpr float k_knee = 26000.0f;
    constexpr float k_headroom = 6767.0f;  // full scale minus the knee
    float y = static_cast<float>(sample) * gain;
    const float magnitude = std::fabs(y);
    if (magnitude > k_knee) {
        // Continuous at the knee: 26000 stays 26000, while 30000 becomes about 29591.
        const float bent = k_knee + k_headroom * std::tanh((magnitude - k_knee) / k_headroom);
        y = std::copysign(bent, y);
    }
    return static_cast<std::int16_t>(std::clamp(std::round(y), -32768.0f, 32767.0f));
}

}  // namespace orlato

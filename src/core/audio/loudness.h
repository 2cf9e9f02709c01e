#pragma once
// The level adjustment of voice memos and the `encode` tool. The loudness of
// a recording is measured in 20 ms blocks while it is made; afterwards one
// gain is chosen so that its loud parts reach about a tenth of full scale,
// and applied with a soft knee so that peaks approach full scale without being
// clipped hard. Loud recordings are never lowered. Pure; a LevelMeter belongs
// to one thread.

#include <cstdint>
#include <span>
#include <vector>

namespace orlato {

// The RMS of every complete 20 ms block fed to it. Only one float per block is
// kept, so an hour of recording needs about 700 KB.
class LevelMeter {
public:
    // The block length is the rate divided by 50, at least 1 sample.
    explicit LevelMeter(std::uint32_t rate);

    void add(std::span<const std::int16_t> samples);
    // The RMS values of the complete blocks so far; a last partial block is
    // not counted.
    const std::vector<float>& block_levels() const { return m_levels; }
    std::uint32_t block_length() const { return m_block_length; }

private:
    std::uint32_t m_block_length;
    double m_sum = 0;
    std::uint32_t m_count = 0;
    std::vector<float> m_levels;
};

inline constexpr float k_min_gain = 1.0f;
inline constexpr float k_max_gain = 31.6f;  // +30 dB

// The gain for the recording: 3277 over the 90th percentile of the block
// levels (at least 1), limited to 1..31.6.
float measure_gain(const LevelMeter& meter);

// The sample times the gain; magnitudes above 26,000 are bent toward full
// scale (26,000 + 6,767 × tanh(excess / 6,767)), then rounded and clamped.
std::int16_t apply_gain(std::int16_t sample, float gain);

}  // namespace orlato

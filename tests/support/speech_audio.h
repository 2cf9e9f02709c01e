#pragma once
// Audio made in the tests: tones for steady speech, short bursts for coughs
// and clicks, silence, and noise; all 16 kHz mono.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace orlato::testing_support {

inline constexpr std::size_t k_rate = 16000;

inline std::size_t ms(std::size_t milliseconds) { return milliseconds * k_rate / 1000; }

// A 220 Hz tone whose RMS is about `level` (peak level × √2).
inline std::vector<std::int16_t> tone(std::size_t samples, double level) {
    std::vector<std::int16_t> out(samples);
    const double peak = level * std::sqrt(2.0);
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(peak * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / k_rate)));
    return out;
}

inline std::vector<std::int16_t> silence(std::size_t samples) { return std::vector<std::int16_t>(samples, 0); }

// Speech stand-ins measured in seconds for the recognizer's tests: a steady
// tone of the given peak amplitude, loud enough for the pause detection, and
// silence.
inline std::vector<std::int16_t> steady_tone(double seconds, double amplitude = 3000) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * k_rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * std::sin(static_cast<double>(i) * 0.2));
    return samples;
}

inline std::vector<std::int16_t> silent_seconds(double seconds) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * k_rate), 0);
}

// Uniform noise with an RMS of about `level`.
inline std::vector<std::int16_t> noise(std::size_t samples, double level, unsigned seed = 7) {
    std::mt19937 random(seed);
    const double half_width = level * std::sqrt(3.0);
    std::uniform_real_distribution<double> spread(-half_width, half_width);
    std::vector<std::int16_t> out(samples);
    for (auto& s : out) s = static_cast<std::int16_t>(std::lround(spread(random)));
    return out;
}

// Pieces joined in order.
inline std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> pieces) {
    std::vector<std::int16_t> out;
    for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// Adds `b` onto `a` sample by sample (saturating), for speech over noise.
inline std::vector<std::int16_t> mixed(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int sum = a[i] + b[i];
        a[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
    }
    return a;
}

// Feeds the audio in blocks of 1,600 samples, as the session does, calling
// `on_block` with each.
template <class OnBlock>
void in_blocks(std::span<const std::int16_t> audio, OnBlock on_block) {
    for (std::size_t at = 0; at < audio.size(); at += 1600)
        on_block(audio.subspan(at, std::min<std::size_t>(1600, audio.size() - at)));
}

}  // namespace orlato::testing_support

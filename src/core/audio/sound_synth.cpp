#include "core/audio/sound_synth.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace orlato {
namespace {

constexpr std::uint32_t k_min_rate = 8000;
constexpr float k_pi = 3.14159265358979f;

struct Voice {
    float angular_speed;  // rad/s of the fundamental
    float peak;           // of full scale
};

constexpr Voice k_ready{4925.9546f, 0.22f};
constexpr Voice k_stop{3287.6768f, 0.19f};

}  // namespace

std::vector<std::int16_t> synthesize_sound(Sound sound, std::uint32_t rate) {
    if (sound == Sound::WarmUp) return {};
    const Voice voice = sound == Sound::Ready ? k_ready : k_stop;
    const std::uint32_t r = std::max(rate, k_min_rate);
    // 0.11 × R in whole numbers: the single-precision product falls just
    // short for some rates (0.11f × 48000 = 5279.9999...).
    const std::size_t length = static_cast<std::size_t>(r) * 11 / 100;
    const float rf = static_cast<float>(r);

    std::vector<float> wave(length);
    float phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / rf;
        // The pitch starts 3.5 % high and settles within a few milliseconds.
        phase += (1.0f + 0.035f * std::exp(-t / 0.006f)) * voice.angular_speed / rf;
        float value = std::sin(phase) * std::exp(-t / 0.018f) +
                      0.22f * std::sin(2.0f * phase) * std::exp(-2.0f * t / 0.018f) +
                      0.07f * std::sin(3.0f * phase) * std::exp(-3.0f * t / 0.018f);
        value += 0.1f * std::sin(19477.875f * t) * std::exp(-t / 0.0022f);
        value *= 0.5f - 0.5f * std::cos(k_pi * std::min(t / 0.0012f, 1.0f));
        value *= std::clamp((0.11f - t) / 0.02f, 0.0f, 1.0f);
        wave[i] = value;
    }

    float largest = FLT_MIN;
    for (float value : wave) largest = std::max(largest, std::fabs(value));
    std::vector<std::int16_t> samples(length);
    const float scale = voice.peak / largest * 32767.0f;
    for (std::size_t i = 0; i < length; ++i)
        samples[i] = static_cast<std::int16_t>(std::clamp(scale * wave[i], -32768.0f, 32767.0f));
    return samples;
}

}  // namespace orlato

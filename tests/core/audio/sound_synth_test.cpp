#include "core/audio/sound_synth.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>

#include "core/audio/silence_limit.h"

namespace orlato {
namespace {

struct SynthCase {
    Sound sound;
    std::uint32_t rate;
    std::size_t length;
    std::uint32_t peak;
};

// Printed into the test's name, which must read the same on every run.
void PrintTo(const SynthCase& c, std::ostream* out) {
    *out << (c.sound == Sound::Ready ? "ready" : "stop") << " at " << c.rate;
}

class SynthesisTest : public testing::TestWithParam<SynthCase> {};

TEST_P(SynthesisTest, HasTheLengthAndPeakOfTheSound) {
    const SynthCase& c = GetParam();
    std::vector<std::int16_t> samples = synthesize_sound(c.sound, c.rate);
    EXPECT_EQ(samples.size(), c.length);
    EXPECT_EQ(block_peak(samples), c.peak);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SynthesisTest,
    testing::Values(SynthCase{Sound::Ready, 48000, 5280, 7208}, SynthCase{Sound::Stop, 48000, 5280, 6225},
                    SynthCase{Sound::Ready, 44100, 4851, 7208}, SynthCase{Sound::Stop, 16000, 1760, 6225},
                    // Rates below 8,000 count as 8,000.
                    SynthCase{Sound::Ready, 4000, 880, 7208}, SynthCase{Sound::Stop, 0, 880, 6225}));

// Counts upward zero crossings after the click and the pitch glide have died
// away (from 20 ms to 80 ms), which gives the fundamental.
double measured_pitch(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    const std::size_t from = rate / 50;
    const std::size_t to = rate * 8 / 100;
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

TEST(SoundSynthesisTest, PlaysItsPitchAndStartsAndEndsQuietly) {
    const std::vector<std::int16_t> ready = synthesize_sound(Sound::Ready, 48000);
    const std::vector<std::int16_t> stop = synthesize_sound(Sound::Stop, 48000);
    EXPECT_NEAR(measured_pitch(ready, 48000), 784.0, 4.0);
    EXPECT_NEAR(measured_pitch(stop, 48000), 523.25, 3.0);
    for (const auto* samples : {&ready, &stop}) {
        // The attack starts from nothing; the release ends at nothing.
        EXPECT_EQ(samples->front(), 0);
        EXPECT_LE(std::abs(samples->back()), 2);
    }
}

TEST(SoundSynthesisTest, WarmUpHasNoSamples) {
    EXPECT_TRUE(synthesize_sound(Sound::WarmUp, 48000).empty());
}

}  // namespace
}  // namespace orlato

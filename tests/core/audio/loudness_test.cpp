#include "core/audio/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orlato {
namespace {

std::vector<std::int16_t> square_wave(std::int16_t amplitude, std::size_t length) {
    std::vector<std::int16_t> samples(length);
    for (std::size_t i = 0; i < length; ++i)
        samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? amplitude : -amplitude);
    return samples;
}

TEST(LevelMeterTest, KeepsTheRmsOfEveryComplete20MsBlock) {
    LevelMeter meter(16000);
    EXPECT_EQ(meter.block_length(), 320u);
    meter.add(square_wave(100, 200));
    meter.add(square_wave(100, 120));  // completes the first block across two calls
    meter.add(square_wave(400, 320));
    meter.add(square_wave(1000, 319));  // a partial block is not counted
    ASSERT_EQ(meter.block_levels().size(), 2u);
    EXPECT_FLOAT_EQ(meter.block_levels()[0], 100.0f);
    EXPECT_FLOAT_EQ(meter.block_levels()[1], 400.0f);
    EXPECT_EQ(LevelMeter(20).block_length(), 1u);
}

struct GainCase {
    const char* name;
    std::vector<std::pair<std::int16_t, int>> blocks;  // amplitude, how many blocks
    float gain;
};

TEST(MeasureGainTest, RaisesTheLoudPartsToATenthOfFullScale) {
    const GainCase cases[] = {
        {"nothing recorded", {}, 31.6f},
        {"silence is raised at most 30 dB", {{0, 50}}, 31.6f},
        {"a whisper is raised at most 30 dB", {{50, 50}}, 31.6f},
        {"a normal voice", {{1000, 50}}, 3.277f},
        {"a shout is not lowered", {{20000, 50}}, 1.0f},
        // Ten blocks: the value at index 9 of the sorted levels counts, so one
        // loud block in ten sets the gain and pauses do not.
        {"the 90th percentile", {{10, 9}, {2000, 1}}, 1.6385f},
        {"pauses do not count", {{10, 5}, {3277, 5}}, 1.0f},
    };
    for (const GainCase& c : cases) {
        LevelMeter meter(16000);
        for (auto [amplitude, count] : c.blocks) meter.add(square_wave(amplitude, 320 * count));
        EXPECT_NEAR(measure_gain(meter), c.gain, 1e-4) << c.name;
    }
}

struct ApplyCase {
    std::int16_t sample;
    float gain;
    std::int16_t expected;
};

TEST(ApplyGainTest, BendsPeaksAboveTheKneeTowardFullScale) {
    const ApplyCase cases[] = {
        {0, 31.6f, 0},
        {1000, 2.0f, 2000},
        {-1000, 2.5f, -2500},
        {101, 1.5f, 152},  // 151.5 rounds away from zero
        {26000, 1.0f, 26000},
        {-26000, 1.0f, -26000},
        // 30,000: 26,000 + 6,767 × tanh(4,000 / 6,767) = 29,591.
        {20000, 1.5f, 29591},
        {-20000, 1.5f, -29591},
        // Far above the knee the result approaches full scale but never wraps.
        {32767, 31.6f, 32767},
        {-32768, 31.6f, -32767},
    };
    for (const ApplyCase& c : cases)
        EXPECT_EQ(apply_gain(c.sample, c.gain), c.expected) << c.sample << " x " << c.gain;
}

TEST(ApplyGainTest, IsMonotonicAcrossTheKnee) {
    std::int16_t previous = apply_gain(-32768, 3.0f);
    for (int sample = -32767; sample <= 32767; ++sample) {
        const std::int16_t out = apply_gain(static_cast<std::int16_t>(sample), 3.0f);
        ASSERT_GE(out, previous) << sample;
        previous = out;
    }
}

}  // namespace
}  // namespace orlato

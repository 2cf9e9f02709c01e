/*
 * Feeds made-up frames to SilenceLimit and checks when it reports that the limit is reached, how
 * its noise floor moves, and that block borders make no difference. The limit keeps its count and
 * floor from one feed to the next, so the order of the steps matters. InputLevels, which gathers
 * peaks and the sample count, is checked at the end.
 */
#include "core/audio/silence_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlato {
namespace {

constexpr std::int16_t k_quiet = 10;
constexpr std::int16_t k_loud = 2000;

// Frames of constant magnitude (RMS = amplitude), fed as one block.
std::vector<std::int16_t> frames(std::int16_t amplitude, std::size_t count) {
    std::vector<std::int16_t> samples(count * k_silence_frame_samples);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? amplitude : -amplitude);
    return samples;
}

// The steps of a case run on one SilenceLimit, so each starts from the count the step before it
// left behind.
struct Step {
    std::int16_t amplitude;
    std::size_t frames;
    bool key_held;
    bool reached_after;  // what feed returns after this step
};

struct LimitCase {
    const char* name;
    std::uint32_t minutes;
    std::vector<Step> steps;
};

TEST(SilenceLimitTest, EndsAfterTheMinutesWithoutFourLoudFramesInARow) {
    // A minute is 3,000 frames, so a frame is 20 ms. In the three-loud-frames case 2,990 + 3 + 7
    // reaches 3,000, whereas four loud frames reset the count and a further 2,999 quiet ones are
    // still one short.
    const LimitCase cases[] = {
        {"one minute is 3,000 frames", 1, {{k_quiet, 2999, false, false}, {k_quiet, 1, false, true}}},
        {"zero samples count as quiet", 1, {{0, 3000, false, true}}},
        {"four loud frames start the count again",
         1,
         {{k_quiet, 2990, false, false},
          {k_loud, 4, false, false},
          {k_quiet, 2999, false, false},
          {k_quiet, 1, false, true}}},
        // Three loud frames are not speech; they count as silent frames too.
        {"three loud frames are not enough",
         1,
         {{k_quiet, 2990, false, false}, {k_loud, 3, false, false}, {k_quiet, 7, false, true}}},
        {"holding the key keeps it going",
         1,
         {{k_quiet, 5000, true, false}, {k_quiet, 2999, false, false}, {k_quiet, 1, false, true}}},
        {"five minutes", 5, {{k_quiet, 14999, false, false}, {k_quiet, 1, false, true}}},
        {"zero minutes is no limit", 0, {{k_quiet, 10000, false, false}}},
    };
    for (const LimitCase& c : cases) {
        SilenceLimit limit(c.minutes);
        int index = 0;
        for (const Step& step : c.steps) {
            EXPECT_EQ(limit.feed(frames(step.amplitude, step.frames), step.key_held), step.reached_after)
                << c.name << ", step " << index;
            ++index;
        }
    }
}

TEST(SilenceLimitTest, FloorFallsAtOnceAndRisesSlowly) {
    SilenceLimit limit(1);
    limit.feed(frames(100, 1), false);
    // The floor is an optional, read here only after a frame has been fed. The first frame sets it
    // directly.
    EXPECT_FLOAT_EQ(*limit.floor(), 100.0f);
    limit.feed(frames(1100, 1), false);
    EXPECT_FLOAT_EQ(*limit.floor(), 102.0f);  // 100 + 1000 × 0.002
    limit.feed(frames(20, 1), false);
    EXPECT_FLOAT_EQ(*limit.floor(), 20.0f);
    // A steady noise well above 12 is not loud once the floor has found it.
    SilenceLimit noisy(1);
    // The result needs all 3,000 frames to count as silent, the very first included, although 500
    // is far louder than k_quiet.
    EXPECT_TRUE(noisy.feed(frames(500, 3000), false));
}

TEST(SilenceLimitTest, CountsFramesAcrossBlocks) {
    SilenceLimit limit(1);
    std::vector<std::int16_t> samples = frames(k_quiet, 3000);
    // Blocks of 1,600 samples are five frames each; 3,000 frames need 600.
    for (std::size_t at = 0; at + 1600 <= samples.size() - 1600; at += 1600)
        ASSERT_FALSE(limit.feed(std::span(samples).subspan(at, 1600), false)) << at;
    // The loop stops before the last block: 599 blocks make 2,995 frames, and these five complete
    // the 3,000.
    EXPECT_TRUE(limit.feed(std::span(samples).subspan(samples.size() - 1600, 1600), false));
    EXPECT_EQ(limit.silent_frames(), 3000u);
}

TEST(InputLevelsTest, KeepsTheNewestPeakTheLargestPeakAndTheCount) {
    InputLevels levels;
    const std::vector<std::int16_t> loud{5, -32768, 7};
    const std::vector<std::int16_t> soft{-3, 2};
    levels.record_block(loud);
    levels.record_block(soft);
    EXPECT_EQ(levels.indicator(), 3u);
    // The magnitude of -32768 does not fit in 16 signed bits, so peaks are kept in a wider
    // unsigned type.
    EXPECT_EQ(levels.peak(), 32768u);
    EXPECT_EQ(levels.samples(), 5u);
}

}  // namespace
}  // namespace orlato

/*
 * Checks the arithmetic that turns sound levels and step counts into bar heights, accent weights,
 * opacity and offset. Levels enter a LevelHistory, newest first, and the bars are read from it;
 * the finishing sweep uses the same history but adds a highlight that depends only on the step
 * number. The fade functions stand apart and map a linear progress to window opacity and a
 * vertical shift. No clock is involved, so each result follows from its arguments.
 */
#include "core/indicator/indicator_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orlato {
namespace {

TEST(LevelHistory, RisesQuicklyFallsSlowlyAndShiftsTowardsTheOldEnd) {
    struct Case {
        const char* name;
        std::vector<int> inputs;
        std::array<double, LevelHistory::k_length> expected;
    };
    // Rising closes 60 % of the distance to the input: 0.6 + 0.6 * (1 - 0.6) = 0.84. Falling to
    // silence keeps 80 %: 0.84 * 0.8 = 0.672. In the last case the first 0.6 has left the six
    // entries after seven steps, and 0.48 is the oldest.
    const Case cases[] = {
        {"full input rises by 0.6", {32767}, {0.6, 0, 0, 0, 0, 0}},
        {"a second full step closes 60 % of the rest", {32767, 32767}, {0.84, 0.6, 0, 0, 0, 0}},
        {"silence falls by 20 %", {32767, 32767, 0}, {0.672, 0.84, 0.6, 0, 0, 0}},
        {"loud input beyond the scale is clamped", {90000}, {0.6, 0, 0, 0, 0, 0}},
        {"negative input is silence", {-500}, {0, 0, 0, 0, 0, 0}},
        // A quarter of full scale already shows as sqrt(0.4) = 0.632.
        {"quiet input is lifted", {8192}, {0.6 * 0.632483, 0, 0, 0, 0, 0}},
        {"the oldest value is dropped",
         {32767, 0, 0, 0, 0, 0, 0},
         {0.157286, 0.196608, 0.24576, 0.3072, 0.384, 0.48}},
    };
    for (const Case& c : cases) {
        // Each step builds on the newest value, so every case needs a history of its own.
        LevelHistory history;
        for (const int input : c.inputs) history.step(input);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(history.values()[i], c.expected[i], 1e-3) << c.name << " [" << i << "]";
    }
}

// A bar d places from the middle reads the history at entry 1.5 * d: 1.5, 3 and 4.5. The neighbour
// of the middle gets (0.5 + 0.25) / 2 = 0.375, times 0.793, about 0.30.
TEST(LevelHistory, BarsRippleOutwardFromTheMiddle) {
    const LevelHistory history({1, 0.5, 0.25, 0.1, 0, 0});
    const auto heights = bar_heights(history);
    // Middle: the newest value. Next: halfway between entries 1 and 2, scaled
    // by 1 - 0.62/3. Then entry 3 scaled by 1 - 1.24/3; the outer pair reads
    // between the two oldest, both 0.
    const std::array<double, 7> expected{
        0, 0.1 * (1 - 1.24 / 3), 0.375 * (1 - 0.62 / 3), 1, 0.375 * (1 - 0.62 / 3), 0.1 * (1 - 1.24 / 3), 0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(heights[i], expected[i], 1e-9) << "bar " << i;
}

std::size_t brightest(const BarLooks& bars) {
    // max_element returns the first of equal values, so on a tie the bar further left wins.
    return static_cast<std::size_t>(std::ranges::max_element(bars, {}, &BarLook::accent_weight) -
                                    bars.begin());
}

TEST(FinishingSweep, CrossesTheBarsFromLeftToRightEvery34Steps) {
    const LevelHistory silent;
    // Halfway through a sweep the centre is on the middle bar.
    const BarLooks middle = finishing_bars(silent, 17);
    EXPECT_NEAR(middle[3].accent_weight, 1, 1e-9);
    // Without any sound the highlighted bar still has height 0.22, so the sweep shows in silence.
    EXPECT_NEAR(middle[3].height, 0.22, 1e-9);
    // Equal weights at both ends show that the highlight is symmetric around its centre.
    EXPECT_NEAR(middle[0].accent_weight, middle[6].accent_weight, 1e-9);
    // At the start the centre is left of the first bar, so the highlight
    // is faint and on the left.
    const BarLooks start = finishing_bars(silent, 0);
    EXPECT_LT(start[0].accent_weight, 0.05);
    EXPECT_GT(start[0].accent_weight, start[1].accent_weight);
    std::size_t last = 0;
    for (int step = 0; step < k_sweep_steps; ++step) {
        const std::size_t now = brightest(finishing_bars(silent, step));
        // Allows the brightest bar to stay the same for several steps but not to jump back;
        // together with the check for bar 6 after the loop, this proves a run to the right end.
        EXPECT_GE(now, last) << "step " << step;
        last = now;
    }
    EXPECT_EQ(last, 6u);
    // Three whole sweeps later the highlight is back on the middle bar, so the step count may keep
    // growing.
    EXPECT_NEAR(finishing_bars(silent, 17 + 3 * k_sweep_steps)[3].accent_weight, 1, 1e-9);
}

TEST(FinishingSweep, KeepsTallerBarsFromTheLevels) {
    const LevelHistory loud({1, 1, 1, 1, 1, 1});
    // The level's own height of 1 wins over the 0.22 the sweep gives a silent bar.
    EXPECT_NEAR(finishing_bars(loud, 17)[3].height, 1, 1e-9);
}

TEST(IndicatorFade, EasesOpacityAndSlidesIntoPlace) {
    struct Case {
        double alpha;
        int direction;
        double scale;
        std::uint8_t constant;
        int offset;
    };
    // Opacity follows 1 - (1 - alpha)^3. For alpha 0.25 that is 0.578, times 255 = 147, and the
    // rest, 0.422, times 4 pixels gives a shift of 1.69, rounded to 2, or 3.375 and so 3 at scale
    // 2. Alpha is clamped to 0 to 1 first, hence the last two cases.
    const Case cases[] = {
        {0, -1, 1, 0, -4},  {0.25, -1, 1, 147, -2}, {0.25, 1, 2, 147, 3}, {0.5, 1, 1, 223, 1},
        {1, 1, 16, 255, 0}, {1.5, -1, 1, 255, 0},   {-0.2, 1, 1, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(constant_alpha(c.alpha), c.constant) << c.alpha;
        EXPECT_EQ(slide_offset(c.alpha, c.direction, c.scale), c.offset) << c.alpha << " scale " << c.scale;
    }
}

}  // namespace
}  // namespace orlato

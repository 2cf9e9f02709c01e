/*
 * Drives a whole Indicator against a fake desktop and checks what reaches its window. show()
 * starts listening and asks for the caret, tick() moves the picture along while listening, and
 * after finish() or fade_out() the surface's timer takes over, fired here by hand. The fake
 * surface records its calls as text lines, so a test can compare positions, opacity and order
 * exactly. Those positions are of the image, which starts one margin above and to the left of the
 * body.
 */
#include "core/indicator/indicator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_indicator_desktop.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

constexpr ScreenRect k_caret{500, 300, 502, 318};
constexpr ScreenRect k_window{100, 100, 900, 700};

class IndicatorTest : public testing::Test {
protected:
    // One primary screen at 96 DPI gives scale 1, so the plain measurements hold: body 51 x 23,
    // margin 6. Tests that need other answers change the desktop before show(), and a tracker's
    // own answer after it.
    IndicatorTest() {
        desktop.screens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}};
        desktop.foreground = k_window;
        desktop.caret_answer = CaretLookup{CaretLookup::Kind::Caret, k_caret};
    }

    std::unique_ptr<Indicator> make(IndicatorSize size = IndicatorSize::Normal) {
        auto indicator = Indicator::create(desktop, size);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return one. On failure the caller gets null.
        EXPECT_TRUE(indicator.has_value());
        return indicator ? std::move(*indicator) : nullptr;
    }
    // at() throws for an index without a surface, where operator[] would be undefined behaviour.
    FakeIndicatorSurface& surface(std::size_t index = 0) { return *desktop.surfaces.at(index); }
    void ticks(Indicator& indicator, int count) {
        for (int i = 0; i < count; ++i) indicator.tick(16000);
    }
    int count_lines(std::size_t index, const std::string& line) {
        // Counts lines that match completely, so a "present" line would need its position and
        // alpha as well.
        return static_cast<int>(std::ranges::count(surface(index).lines, line));
    }

    // The indicators work on this object. As a member of the fixture it outlives those that the
    // test bodies create as locals.
    FakeIndicatorDesktop desktop;
};

TEST_F(IndicatorTest, CreationFailuresNameTheStepAndLeaveNoIndicator) {
    struct Case {
        std::optional<std::string> window_failure, bitmap_failure;
        std::string text;
    };
    const Case cases[] = {
        {"no more windows", std::nullopt, "creating the indicator window failed: no more windows"},
        {std::nullopt, "out of memory", "creating the indicator bitmap failed: out of memory"},
    };
    for (const Case& c : cases) {
        // Both are assigned in each round, so the failure of the previous case is cleared.
        desktop.window_failure = c.window_failure;
        desktop.bitmap_failure = c.bitmap_failure;
        const auto indicator = Indicator::create(desktop, IndicatorSize::Normal);
        ASSERT_FALSE(indicator.has_value());
        EXPECT_EQ(indicator.error().text, c.text);
        // The same failure seen through the other way in, which yields null instead of an error.
        EXPECT_EQ(create_indicator_or_log(desktop, IndicatorSize::Normal), nullptr);
    }
}

TEST_F(IndicatorTest, ShowWaitsOnceForTheCaretThenFadesInBelowIt) {
    auto indicator = make();
    indicator->show();
    EXPECT_EQ(indicator->state(), IndicatorState::Listening);
    ASSERT_EQ(desktop.trackers.size(), 1u);
    EXPECT_EQ(desktop.trackers[0]->requests, 1);  // asked at once

    ticks(*indicator, 1);
    EXPECT_EQ(desktop.trackers[0]->waits, 1);
    EXPECT_EQ(desktop.trackers[0]->longest_wait, 5ms);
    // Body at (500, 324); the image's margin is 6; a quarter faded in, so it
    // still sits 2 pixels above its place, sliding down into it.
    EXPECT_EQ(surface().lines,
              (std::vector<std::string>{"prepare 63x37", "present 494,316 alpha 147", "raise"}));

    // Four ticks of a quarter each complete the fade. The caret is not waited for again, and since
    // nothing covers the window, it is raised just once.
    ticks(*indicator, 3);
    EXPECT_EQ(desktop.trackers[0]->waits, 1);
    EXPECT_EQ(surface().lines.back(), "present 494,318 alpha 255");
    EXPECT_EQ(indicator->alpha(), 1);
    EXPECT_EQ(count_lines(0, "raise"), 1);
}

TEST_F(IndicatorTest, PlacementFollowsEachLookupAndKeepsItsPlaceOnNothing) {
    struct Case {
        const char* name;
        CaretLookup first;
        std::string first_present;  // after four ticks, fully shown
    };
    // Window case: the body goes to (474, 649), the image 6 less each way, so 468,643. A caret at
    // 5000 is pulled back to the body position (1861, 1009), which gives 1855,1003.
    const Case cases[] = {
        {"caret", {CaretLookup::Kind::Caret, k_caret}, "present 494,318 alpha 255"},
        {"window", {CaretLookup::Kind::Window, k_window}, "present 468,643 alpha 255"},
        {"nothing at first: the foreground window",
         {CaretLookup::Kind::Nothing, {}},
         "present 468,643 alpha 255"},
        {"caret outside every monitor",
         {CaretLookup::Kind::Caret, {5000, 5000, 5002, 5018}},
         "present 1855,1003 alpha 255"},
    };
    for (const Case& c : cases) {
        desktop.caret_answer = c.first;
        auto indicator = make();
        indicator->show();
        ticks(*indicator, 4);
        // All cases share one desktop and each make() adds a surface, so the current one is the
        // last.
        EXPECT_EQ(surface(desktop.surfaces.size() - 1).lines.back(), c.first_present) << c.name;
        // A later "nothing" keeps the place found.
        desktop.trackers.back()->answer = CaretLookup{CaretLookup::Kind::Nothing, {}};
        ticks(*indicator, 8);
        EXPECT_EQ(surface(desktop.surfaces.size() - 1).lines.back(), c.first_present) << c.name;
        EXPECT_EQ(desktop.trackers.back()->requests, 4) << c.name;  // at show and ticks 0, 4, 8
    }
}

TEST_F(IndicatorTest, TrackerThatNeverAnswersHoldsTheFirstTickOnlyFiveMilliseconds) {
    // No answer at all, which differs from an answer of kind Nothing: that one would place the
    // pill by the foreground window, this one leaves it undrawn.
    desktop.caret_answer.reset();
    auto indicator = make();
    indicator->show();
    // These are ticks 0 to 5. Only the first may wait; the later ones go on at once, so a silent
    // tracker cannot slow down each tick.
    ticks(*indicator, 6);
    EXPECT_EQ(desktop.trackers[0]->waits, 1);
    EXPECT_EQ(desktop.trackers[0]->longest_wait, 5ms);
    EXPECT_EQ(surface().presents, 0);
    // When it finally answers, the pill appears.
    desktop.trackers[0]->answer = CaretLookup{CaretLookup::Kind::Caret, k_caret};
    ticks(*indicator, 3);  // asked again on tick 8
    EXPECT_GT(surface().presents, 0);
}

TEST_F(IndicatorTest, RaisesItselfAgainOnEveryFourthTickWhenCovered) {
    auto indicator = make();
    indicator->show();
    ticks(*indicator, 1);
    // Set after tick 0, which has already raised the window once; with ticks 4 and 8 that makes
    // three.
    surface().covered = true;
    ticks(*indicator, 8);  // ticks 1 to 8: re-raised on 4 and 8
    EXPECT_EQ(count_lines(0, "raise"), 3);
}

TEST_F(IndicatorTest, FinishingSweepsInTheAccentThenGivesUpAfterAboutThirtySeconds) {
    desktop.accent = RgbColour{255, 0, 0};
    auto indicator = make();
    indicator->show();
    ticks(*indicator, 4);
    indicator->finish();
    EXPECT_EQ(indicator->state(), IndicatorState::Finishing);
    // finish() lets the tracker go, since the pill no longer follows the caret, and starts a timer
    // because it now moves without calls to tick().
    EXPECT_FALSE(indicator->has_caret_tracker());
    EXPECT_FALSE(desktop.trackers[0]->alive);
    EXPECT_EQ(surface().timer, 33ms);

    // Eighteen firings draw steps 0 to 17.
    for (int step = 0; step < 18; ++step) ASSERT_TRUE(surface().fire_timer());
    // Step 17 highlights the middle bar fully: its centre pixel is the accent.
    const IndicatorGeometry& g = indicator->geometry();
    // Column 31 and row 17 of the image, the middle of bar 3. Red as RGB is 0, 0, 255, 255 in the
    // image's byte order.
    const int x = g.margin + g.pad + 3 * g.pitch + g.bar_width / 2;
    const int y = g.margin + g.body_height / 2;
    const std::uint8_t* p =
        surface().last_image.bgra.data() + (static_cast<std::size_t>(y) * g.image_width + x) * 4;
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 0, 255, 255}));

    // Brings the count of firings to the limit with the state unchanged; the one after it starts
    // the fade and its faster timer.
    for (int step = 18; step < k_finishing_step_limit; ++step) surface().fire_timer();
    EXPECT_EQ(indicator->state(), IndicatorState::Finishing);
    surface().fire_timer();
    EXPECT_EQ(indicator->state(), IndicatorState::FadingOut);
    EXPECT_EQ(surface().timer, 16ms);
}

TEST_F(IndicatorTest, FadingTakesSevenStepsThenHidesTheWindow) {
    auto indicator = make();
    indicator->show();
    ticks(*indicator, 4);
    indicator->fade_out();
    EXPECT_FALSE(desktop.trackers[0]->alive);
    std::vector<int> alphas;
    // The bound of 20 ends the loop if the fade never finishes.
    while (indicator->state() == IndicatorState::FadingOut && alphas.size() < 20) {
        const int before = surface().presents;
        surface().fire_timer();
        // The firing that hides the window presents nothing, so seven steps leave six values. The
        // first is 1 - (1/7)^3 = 0.997, times 255 = 254; the last is 1 - (6/7)^3 = 0.370, giving
        // 94.
        if (surface().presents > before) alphas.push_back(surface().last_alpha);
    }
    // 1/7 less alpha a step, eased; the seventh step reaches 0 and hides.
    EXPECT_EQ(alphas, (std::vector<int>{254, 249, 235, 207, 162, 94}));
    EXPECT_EQ(indicator->state(), IndicatorState::Hidden);
    EXPECT_EQ(surface().lines.back(), "hide");
    // A hidden indicator must not leave its timer running.
    EXPECT_FALSE(surface().timer.has_value());
    EXPECT_FALSE(surface().visible);
}

TEST_F(IndicatorTest, ShowWhileFinishingOrFadingListensAgainWithoutHiding) {
    for (const bool fading : {false, true}) {
        auto indicator = make();
        // Taken right after make(), because surface() would return the first round's surface in
        // the second round.
        FakeIndicatorSurface& own = *desktop.surfaces.back();
        indicator->show();
        ticks(*indicator, 4);
        indicator->finish();
        own.fire_timer();
        if (fading) {
            indicator->fade_out();
            own.fire_timer();
        }
        indicator->show();
        EXPECT_EQ(indicator->state(), IndicatorState::Listening) << fading;
        EXPECT_FALSE(own.timer.has_value()) << fading;
        EXPECT_TRUE(indicator->has_caret_tracker()) << fading;
        // The window stays up across the restart. Had it been hidden, it would have to be raised
        // again, and the count below would be 2.
        EXPECT_EQ(std::ranges::count(own.lines, "hide"), 0) << fading;
        ticks(*indicator, 1);
        EXPECT_EQ(std::ranges::count(own.lines, "raise"), 1) << fading;  // still shown: not raised again
    }
}

TEST_F(IndicatorTest, BeyondFourTrackersAnIndicatorPlacesItselfByTheWindow) {
    std::vector<std::unique_ptr<Indicator>> indicators;
    for (int i = 0; i < 5; ++i) {
        indicators.push_back(make());
        indicators.back()->show();
    }
    // The count spans all indicators, not one desktop or object, so a tracker left alive here
    // would also use up a place in later tests of the same process.
    EXPECT_EQ(caret_trackers_alive(), 4);
    EXPECT_FALSE(indicators[4]->has_caret_tracker());
    ticks(*indicators[4], 4);
    EXPECT_EQ(surface(4).lines.back(), "present 468,643 alpha 255");

    // Fading out gives the first indicator's tracker back. The fifth does not pick it up by
    // itself; it asks again only on its next show(), which is why it is finished and shown once
    // more.
    indicators[0]->fade_out();
    indicators[4]->finish();
    indicators[4]->show();
    EXPECT_TRUE(indicators[4]->has_caret_tracker());
    // Destroying the indicators, in whatever state, must release their trackers too.
    indicators.clear();
    EXPECT_EQ(caret_trackers_alive(), 0);
}

TEST_F(IndicatorTest, LargeIndicatorSitsAtTheBottomOfTheForegroundWindowsScreen) {
    desktop.screens.push_back({{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 144, false});
    // Lies wholly on the second screen, which is not the primary one, so the window must have
    // decided the choice.
    desktop.foreground = ScreenRect{2000, 100, 3000, 900};
    auto indicator = make(IndicatorSize::Large);
    indicator->show();
    // At this size the indicator goes by the screen and asks for no caret at all.
    EXPECT_TRUE(desktop.trackers.empty());
    ticks(*indicator, 4);
    // Rebuilt at 1.5 x 2 = 3: body 153 x 65, margin 18.
    EXPECT_DOUBLE_EQ(indicator->geometry().a, 3);
    EXPECT_EQ(surface().lines[1], "prepare 189x107");
    const int x = 1920 + (2560 - 153) / 2 - 18;
    // Up from the work area's bottom: the body, 48 * 1.5 = 72 pixels of distance, then the image's
    // margin.
    const int y = 1400 - 65 - 72 - 18;
    EXPECT_EQ(surface().lines.back(),
              "present " + std::to_string(x) + "," + std::to_string(y) + " alpha 255");
}

TEST_F(IndicatorTest, NewScaleWithoutABitmapKeepsTheOldImages) {
    desktop.screens[0].dpi = 144;
    auto indicator = make();  // built at 1.5
    // Set after make(), so creation succeeds and only the rebuild for the new scale fails.
    surface().prepare_failure = "out of memory";
    desktop.screens[0].dpi = 96;
    indicator->show();
    ticks(*indicator, 4);
    // The scale must stay with the images it belongs to. At 96 DPI the image would be 63 wide; it
    // is still the 99 of scale 1.5.
    EXPECT_DOUBLE_EQ(indicator->scale(), 1.5);
    EXPECT_EQ(surface().last_image.width, 99);
}

TEST_F(IndicatorTest, WithoutMonitorsOrForegroundWindowNothingIsDrawn) {
    desktop.screens.clear();
    desktop.foreground.reset();
    desktop.refuse_trackers = true;
    // Both sizes are tried because they find their place differently, one by caret or window, the
    // other by the screen.
    for (const IndicatorSize size : {IndicatorSize::Normal, IndicatorSize::Large}) {
        auto indicator = make(size);
        indicator->show();
        ticks(*indicator, 8);
        EXPECT_EQ(desktop.surfaces.back()->presents, 0);
        // Fading out a pill that was never drawn has to work as well. Nothing is asserted after
        // it; the steps only have to run through.
        indicator->fade_out();
        desktop.surfaces.back()->fire_timer();
    }
}

}  // namespace
}  // namespace orlato

/*
 * Checks how live dictation text is kept in step with what is on screen. set_partial replaces the
 * current guess, commit_final fixes the text before it, and catch_up then erases and types until
 * the fake editor shows what is wanted; close types what is left of the final texts. Nothing
 * reaches the screen before catch_up or close. Times are passed in as fixed offsets, so pacing is
 * tested without waiting, and std::nullopt types everything pending at once. A click, key press or
 * focus change by the user counts as an interference, after which the text already on screen is
 * left alone.
 */
#include "core/typing/live_typer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/typing/typing_fixture.h"

namespace orlato {
namespace {

using namespace testing_desktop;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The editor is in front before the typer notes its target.
struct EditorInFront {
    EditorInFront() {
        add_standard_windows(desktop);
        desktop.set_foreground(k_editor);
    }
    FakeDesktop desktop;
};

// EditorInFront is a base and not a member because bases are constructed first: the desktop must
// have its windows and foreground set when typer captures its target below.
class LiveTyperTest : public testing::Test, protected EditorInFront {
protected:
    std::string screen() const { return desktop.text_of(k_editor_field); }
    LiveTyper::TimePoint at(std::chrono::milliseconds offset) const { return start + offset; }

    Typer typer{desktop, capture_target(desktop)};
    // Refers to typer, so it has to be declared after it.
    LiveTyper live{typer};
    const LiveTyper::TimePoint start = LiveTyper::TimePoint(std::chrono::seconds(100));
};

TEST_F(LiveTyperTest, RevisingTheLastTwoWordsErasesOnlyTheirChangedCharacters) {
    // The phrase has 16 characters, so the loop stops at 12 copies, 192 characters; with "grey
    // sails" the partial has 202.
    std::string stem;
    while (stem.size() < 186) stem += "words that stay ";
    const std::string partial = stem + "grey sails";  // 200 characters or so
    live.set_partial(partial);
    ASSERT_TRUE(live.catch_up(std::nullopt));
    const std::size_t before = desktop.keystrokes();

    const std::string revised = stem + "great tales";
    live.set_partial(revised);
    ASSERT_TRUE(live.catch_up(std::nullopt));

    // "grey sails" and "great tales" share "gre": 7 characters go, 8 come.
    const FakeEvent last = desktop.events().back();
    EXPECT_EQ(last.erase, 7u);
    EXPECT_EQ(typed_text(last.items), "at tales");
    // Each erased or typed character costs two keystrokes, down and up, so the correction takes 30
    // however long the unchanged text before it is.
    EXPECT_EQ(desktop.keystrokes() - before, 2 * 7 + 2 * 8u);
    EXPECT_EQ(screen(), revised);
}

TEST_F(LiveTyperTest, PartialShowsOnlyItsBeginningOfSafeCharacters) {
    struct Case {
        const char* partial;
        const char* shown;
    };
    const Case cases[] = {
        {"plain text, 100%!", "plain text, 100%!"},
        {"caf\xC3\xA9 \xE2\x80\x94 \xE4\xBD\xA0\xE5\xA5\xBD \xED\x95\x9C", "caf\xC3\xA9 \xE2\x80\x94 \xE4\xBD\xA0\xE5\xA5\xBD \xED\x95\x9C"},
        {"cafe\xCC\x81 later", "cafe"},      // a combining mark waits for the final text
        {"smile \xF0\x9F\x98\x80 now", "smile "},  // beyond the basic plane
        {"line\nbreak", "line"},
        {"bad\xFF" "byte", "bad"},
    };
    // The rows share one typer and need no reset: without a final text, wanted() depends on the
    // latest partial alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partial);
        live.set_partial(c.partial);
        EXPECT_EQ(live.wanted(), c.shown);
    }
}

// The rate is ten times the pending characters a second, but at least 60. The time since the last
// catch-up counts up to 50 ms, and the fraction of a character left over goes into the next step.
TEST_F(LiveTyperTest, PacingFollowsTheBudgetWithCarryAndCap) {
    live.set_partial(std::string(40, 'x'));
    struct Step {
        std::chrono::milliseconds time;
        // The total on screen after the step, not the number of characters added by it.
        std::size_t on_screen;
    };
    const Step steps[] = {
        {0ms, 1},      // the first catch-up types one character
        {10ms, 4},     // 39 pending: 390/s x 10 ms = 3.9, so 3 and 0.9 carried
        {20ms, 8},     // 36 pending: 3.6 + 0.9 = 4.5, so 4
        {1020ms, 24},  // only 50 ms count: 32 pending: 16 + 0.5, so 16
        {1070ms, 32},  // 16 pending: 8 + 0.5, so 8
        {1120ms, 36},  // 8 pending: max(60, 80) x 0.05 = 4 + 0.5, so 4
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time.count());
        ASSERT_TRUE(live.catch_up(at(step.time)));
        EXPECT_EQ(screen().size(), step.on_screen);
    }
}

TEST_F(LiveTyperTest, SlowPacingIsAtLeastSixtyCharactersASecond) {
    live.set_partial("abcd");
    ASSERT_TRUE(live.catch_up(at(0ms)));
    // Ten times the 3 pending would be 30 a second, or 1.5 characters in 50 ms; the floor of 60
    // allows all 3.
    ASSERT_TRUE(live.catch_up(at(50ms)));  // 3 pending: max(60, 30) x 0.05 = 3
    EXPECT_EQ(screen(), "abcd");
}

TEST_F(LiveTyperTest, CorrectionTypesAtLeastWhatItErasesAndPacingRestartsWhenIdle) {
    live.set_partial("hello world");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    // Nothing pending: the pacing time is forgotten.
    ASSERT_TRUE(live.catch_up(at(0ms)));

    live.set_partial("hello there, friend");
    // "hello " is common to both, so "world" goes. The first catch-up after a restart would type
    // one character, but that would leave a visible hole, so the 5 erased are matched by the 5 of
    // "there".
    ASSERT_TRUE(live.catch_up(at(1ms)));  // no earlier time would allow 1; 5 are erased
    EXPECT_EQ(desktop.events().back().erase, 5u);
    EXPECT_EQ(screen(), "hello there");
}

TEST_F(LiveTyperTest, FinalTextIsTypedAndSettledTextLeavesTheBuffers) {
    live.set_partial("so far");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    live.commit_final("So far, so good.", at(0ms));
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(screen(), "So far, so good.");
    // Once the screen matches the final text, nothing in it can change any more, so the buffers
    // empty and the next partial is compared from its own beginning.
    EXPECT_EQ(live.typed(), "");
    EXPECT_EQ(live.wanted(), "");
    EXPECT_EQ(live.committed(), 0u);

    live.set_partial(" next");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(screen(), "So far, so good. next");
}

TEST_F(LiveTyperTest, WordsBeyondTheFinalTextStayUntilNoPartialCameFor60Ms) {
    live.set_partial("see you tomorrow");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    // The final text covers only part of what is typed. " tomorrow" is now a leftover that the
    // next partial will probably repeat, so erasing it at once would make it vanish and come back.
    live.commit_final("see you", at(0ms));
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(screen(), "see you tomorrow");  // nothing flickers
    EXPECT_FALSE(live.leftover_due(at(59ms)));
    // The wait is counted from commit_final, and the limit itself is already due.
    EXPECT_TRUE(live.leftover_due(at(60ms)));

    live.set_partial("");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(screen(), "see you");
    EXPECT_FALSE(live.leftover_due(at(200ms)));
}

TEST_F(LiveTyperTest, NewPartialReplacesTheLeftover) {
    live.set_partial("see you tomorrow");
    live.commit_final("see you", at(0ms));
    live.set_partial(" tomorrow morning");
    // The partial that came after the final text takes the leftover's place, so nothing is due
    // however much time passes.
    EXPECT_FALSE(live.leftover_due(at(100ms)));
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(screen(), "see you tomorrow morning");
}

TEST_F(LiveTyperTest, CloseTypesAllThatIsPendingButNotTheLeftover) {
    live.set_partial("one two three four");
    ASSERT_TRUE(live.catch_up(at(0ms)));
    live.commit_final("one two", at(10ms));
    // Only "o" is on screen by now. close adds the rest of the final text without pacing, and
    // drops " three four", which was only a guess.
    ASSERT_TRUE(live.close());
    EXPECT_EQ(screen(), "one two");
}

TEST_F(LiveTyperTest, AfterAnInterferenceNothingOnScreenIsErasedAndRepeatedWordsAreSkipped) {
    live.commit_final("Hello. ", at(0ms));
    live.set_partial("How are");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    ASSERT_EQ(screen(), "Hello. How are");
    const std::size_t events_before = desktop.events().size();

    desktop.press(Key::LeftButton);  // the user clicks into the text
    // Showing this would mean erasing "are", but the cursor may now be elsewhere and backspaces
    // would hit other text.
    live.set_partial("How were");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(live.interference_count(), 1);
    desktop.release(Key::LeftButton);

    live.set_partial("How were you");  // not shown while the words on screen are repeated
    ASSERT_TRUE(live.catch_up(std::nullopt));
    // Skipping goes by the number of words, not their spelling: "How are" is on screen, so the
    // first two words of "How were you?" are passed over and only " you?" is typed.
    live.commit_final("How were you?", at(100ms));
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(screen(), "Hello. How are you?");
    for (std::size_t i = events_before; i < desktop.events().size(); ++i) EXPECT_EQ(desktop.events()[i].erase, 0u);

    // Afterwards partials show again, and text typed since can be corrected.
    live.set_partial(" Fine");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    // These words were typed after the interference, so correcting them is allowed again: two
    // characters go and "re" comes.
    live.set_partial(" Fire");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(screen(), "Hello. How are you? Fire");
}

TEST_F(LiveTyperTest, FinalTextNotYetTypedStillComesAfterAnInterference) {
    live.set_partial("hello wor");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    live.commit_final("Hello world. Nice day.", at(0ms));
    desktop.set_thread_focus(k_editor_thread, k_editor_dialog);  // focus moved
    ASSERT_TRUE(live.catch_up(std::nullopt));
    // The cut-off "wor" counts as a whole word, so "Hello world." is skipped and only the rest
    // goes to the dialog, which has the focus now.
    EXPECT_EQ(desktop.text_of(k_editor_field), "hello wor");
    EXPECT_EQ(desktop.text_of(k_editor_dialog), " Nice day.");
}

TEST_F(LiveTyperTest, AfterTwoInterferencesOnlyFinalTextsAreAppended) {
    live.set_partial("one");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    desktop.press(Key::End);
    ASSERT_TRUE(live.catch_up(std::nullopt));
    desktop.release(Key::End);
    // "one" is already on screen and is skipped, so only its space is typed before the partial.
    live.commit_final("one ", at(0ms));
    live.set_partial("two");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    ASSERT_EQ(screen(), "one two");
    desktop.press(Key::End);
    ASSERT_TRUE(live.catch_up(std::nullopt));
    desktop.release(Key::End);
    EXPECT_EQ(live.interference_count(), 2);

    // After the second interference guesses are no longer wanted at all; the final text below
    // still skips "two" and adds the rest.
    live.set_partial("guess");
    EXPECT_EQ(live.wanted(), "");
    live.commit_final("two three", at(0ms));
    ASSERT_TRUE(live.close());
    EXPECT_EQ(screen(), "one two three");
}

TEST_F(LiveTyperTest, LineBreakOfAFinalTextIsOneEnterEvenWhenPacingCutsIt) {
    live.commit_final("a\r\nb\rc", at(0ms));
    // The first call types one character. The next seven are 1 ms apart and at 60 a second add up
    // to 0.42 of a character, so the line breaks are left to close.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(live.catch_up(at(std::chrono::milliseconds(i))));
    ASSERT_TRUE(live.close());
    EXPECT_EQ(screen(), "a\nb\nc");
}

TEST_F(LiveTyperTest, BadInputNeverBreaksTheTyping) {
    live.set_partial(std::string("\xED\xA0\x80\xC0", 4));
    // The length is given because the text contains a zero byte. The zero byte and the escape
    // character are dropped, while the stray FF becomes one replacement character, EF BF BD on
    // screen.
    live.commit_final(std::string("a\x00\x1B" "b\xFF", 5), at(0ms));
    // Would encode a value above U+10FFFF, the last code point there is, so nothing of this
    // partial may be shown.
    live.set_partial("\xF4\x90\x80\x80");
    ASSERT_TRUE(live.close());
    EXPECT_EQ(screen(), "ab\xEF\xBF\xBD");
}

TEST_F(LiveTyperTest, TypingErrorsReachTheCaller) {
    live.set_partial("text");
    // The fake refuses the input, and its failure must come back through the typer and catch_up as
    // an error with the injection prefix.
    desktop.fail_input(InputFailure::not_all_accepted(0, 8, "Access is denied."));
    const Status typed = live.catch_up(std::nullopt);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().full_text(), "text injection failed: Windows accepted 0 of 8 key events: Access is denied.");
}

}  // namespace
}  // namespace orlato

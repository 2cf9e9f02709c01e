/*
 * Checks copying the selection out of the window in focus and pasting text into it, both by way of
 * the clipboard, on a fake desktop whose time is scripted. A case arranges windows, clipboard,
 * held keys and timed steps, calls read_selection, wait_for_modifiers_released or paste_text, then
 * looks at the chords sent, the clipboard and the elapsed time. The rule behind most checks is
 * that the user's clipboard ends as it began, unless another program has put something new on it.
 * Timed steps have to be registered before the call under test, because the fake time moves on
 * during that call.
 */
#include "core/typing/selection.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/typing/typing_fixture.h"

namespace orlato {
namespace {

using namespace testing_desktop;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Two formats, so that putting back just the plain text would show up as a loss.
const std::vector<ClipboardEntry> k_old_clipboard = {{1, "old text"}, {0xC0A1, "rich old text"}};

class SelectionTest : public testing::Test {
protected:
    SelectionTest() {
        add_standard_windows(desktop);
        desktop.set_foreground(k_editor);
        desktop.set_clipboard(k_old_clipboard);
    }
    // Compares count, order, formats and bytes, so a clipboard that came back with one format
    // missing or with the entries swapped does not pass.
    bool clipboard_is_old() const {
        const std::vector<ClipboardEntry> now = desktop.clipboard_entries();
        return now.size() == 2 && now[0].format == 1 && now[0].bytes == "old text" && now[1].format == 0xC0A1 &&
               now[1].bytes == "rich old text";
    }
    FakeDesktop desktop;
};

TEST_F(SelectionTest, ReadsTheSelectionAndPutsTheClipboardBack) {
    desktop.set_selection(k_editor_field, "  the chosen words\n");
    desktop.set_copy_delay(30ms);
    EXPECT_EQ(read_selection(desktop), "  the chosen words\n");
    EXPECT_EQ(event_lines(desktop), (Lines{"chord 101 C"}));
    EXPECT_TRUE(clipboard_is_old());
    EXPECT_EQ(desktop.restores(), 1);
    // The copy lands at 30 ms, which leaves less than 10 ms to notice it. A reader that slept
    // through its whole time limit would fail here.
    EXPECT_LT(desktop.elapsed(), 40ms);
}

// One row of the table below. The field restores counts how often the clipboard was written back,
// which differs from whether a copy was sent: a copy that changes nothing needs no restore.
struct ReadCase {
    const char* name;
    std::function<void(FakeDesktop&)> arrange;
    std::optional<std::string> result;
    bool ctrl_c_sent;
    int restores;
};

// The case's name stands for it in test names, which then stay the same from
// run to run.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadSelectionCases : public SelectionTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadSelectionCases, ReturnsTheTextOnlyWhenItIsThereAndLeavesTheClipboardAsItWas) {
    const ReadCase& c = GetParam();
    c.arrange(desktop);
    // Taken after arrange, since some cases put their own entries on the clipboard first.
    const std::vector<ClipboardEntry> before = desktop.clipboard_entries();
    EXPECT_EQ(read_selection(desktop), c.result);
    // These cases cause no other events, so a non-empty event list means the copy chord went out.
    EXPECT_EQ(!desktop.events().empty(), c.ctrl_c_sent);
    EXPECT_EQ(desktop.restores(), c.restores);
    const std::vector<ClipboardEntry> after = desktop.clipboard_entries();
    // Stops the test when the counts differ, because the loop indexes both lists by the same
    // number.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes);
}

// The limits are tested from both sides: modifiers released at 650 and 750 ms around 700, copies
// arriving at 395 and 420 ms around 400. The white-space case expects one restore although its
// result is empty, because the copy did change the clipboard; its bytes E3 80 80 are U+3000, a
// space outside ASCII. The primary selection is consulted after a copy that brought nothing, so
// those cases still expect the chord.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadSelectionCases,
    testing::Values(
        ReadCase{"clipboard_that_cannot_be_put_back_means_no_copy",
                 [](FakeDesktop& d) {
                     d.set_clipboard({{13, "x"}, {14, "emf"}});
                     // One of the two formats cannot be read and so could not be written back. The
                     // selection is there to be copied, yet no chord may be sent.
                     d.set_unreadable_format(14);
                     d.set_selection(k_editor_field, "words");
                 },
                 std::nullopt, false, 0},
        ReadCase{"locked_clipboard_means_no_copy",
                 [](FakeDesktop& d) {
                     d.lock_clipboard(true);
                     d.set_selection(k_editor_field, "words");
                 },
                 std::nullopt, false, 0},
        ReadCase{"modifier_held_past_700ms_sends_nothing",
                 [](FakeDesktop& d) {
                     d.press(Key::Control);
                     // The release comes 50 ms after the limit, so the wait has already given up.
                     // Sending C while other modifiers are down would form a different shortcut.
                     d.at(750ms, [](FakeDesktop& f) { f.release(Key::Control); });
                     d.set_selection(k_editor_field, "words");
                 },
                 std::nullopt, false, 0},
        ReadCase{"modifier_released_within_700ms_copies",
                 [](FakeDesktop& d) {
                     d.press(Key::RightWin);
                     d.at(650ms, [](FakeDesktop& f) { f.release(Key::RightWin); });
                     d.set_selection(k_editor_field, "words");
                 },
                 "words", true, 1},
        ReadCase{"no_selection_restores_nothing", [](FakeDesktop&) {}, std::nullopt, true, 0},
        ReadCase{"copy_after_400ms_is_too_late",
                 [](FakeDesktop& d) {
                     d.set_selection(k_editor_field, "words");
                     d.set_copy_delay(420ms);
                 },
                 std::nullopt, true, 0},
        ReadCase{"copy_just_before_400ms_counts",
                 [](FakeDesktop& d) {
                     d.set_selection(k_editor_field, "late words");
                     d.set_copy_delay(395ms);
                 },
                 "late words", true, 1},
        ReadCase{"white_space_selection_is_nothing",
                 [](FakeDesktop& d) { d.set_selection(k_editor_field, " \n\t\xE3\x80\x80 "); },
                 std::nullopt, true, 1},
        ReadCase{"primary_selection_when_the_copy_brings_nothing",
                 [](FakeDesktop& d) { d.set_primary("selected on x11"); },
                 "selected on x11", true, 0},
        ReadCase{"white_space_primary_selection_is_nothing",
                 [](FakeDesktop& d) { d.set_primary("  "); },
                 std::nullopt, true, 0}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Putting back an empty clipboard means clearing it; skipping the restore because nothing was
// saved would leave "words" behind.
TEST_F(SelectionTest, EmptyClipboardIsEmptiedAgainAfterTheCopy) {
    desktop.set_clipboard({});
    desktop.set_selection(k_editor_field, "words");
    EXPECT_EQ(read_selection(desktop), "words");
    EXPECT_TRUE(desktop.clipboard_entries().empty());
}

TEST_F(SelectionTest, ModifierWaitPollsUntilReleaseAndGivesUpAfter700Ms) {
    desktop.press(Key::Shift);
    desktop.at(200ms, [](FakeDesktop& f) { f.release(Key::Shift); });
    EXPECT_TRUE(wait_for_modifiers_released(desktop));
    // Exactly 200 ms: the wait ends at the poll that falls on the release, without a further
    // pause.
    EXPECT_EQ(desktop.elapsed(), 200ms);

    desktop.press(Key::Alt);
    // The first wait has already used 200 ms of the fake time, so the second is measured from
    // here. Alt is never released, and giving up may come at most 10 ms past the limit.
    const auto began = desktop.elapsed();
    EXPECT_FALSE(wait_for_modifiers_released(desktop));
    EXPECT_GT(desktop.elapsed() - began, 700ms);
    EXPECT_LE(desktop.elapsed() - began, 710ms);
}

TEST_F(SelectionTest, PasteTypesThroughTheClipboardAndRestoresIt) {
    ASSERT_TRUE(paste_text(desktop, "new words"));
    EXPECT_EQ(event_lines(desktop), (Lines{"chord 101 V"}));
    EXPECT_EQ(desktop.text_of(k_editor_field), "new words");
    EXPECT_TRUE(clipboard_is_old());
    // The target reads the clipboard after it gets the chord, so the old entries go back 300 ms
    // later; restoring at once could make it paste the old text.
    EXPECT_EQ(desktop.elapsed(), 300ms);
}

TEST_F(SelectionTest, PasteKeepsWhatTheTargetPutOnTheClipboardItself) {
    // 100 ms falls inside the 300 ms wait before the restore. The clipboard then no longer holds
    // the pasted text, so writing the old entries back would destroy the target's own copy.
    desktop.at(100ms, [](FakeDesktop& f) { f.set_clipboard_text("copied by the target"); });
    ASSERT_TRUE(paste_text(desktop, "new words"));
    EXPECT_EQ(desktop.clipboard_text_now(), "copied by the target");
    EXPECT_EQ(desktop.restores(), 0);
}

// A refused paste must leave no trace in the target: the caller falls back to typing, and a chord
// already sent would make the text appear twice. In the last case the clipboard had already been
// written when the other program took it, hence one restore; the other two stop before that.
TEST_F(SelectionTest, PasteThatCannotBeDoneSafelyIsLeftToTyping) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> arrange;
        int restores;
    };
    const Case cases[] = {
        {"clipboard over 64 MiB",
         [](FakeDesktop& d) {
             // 33 MiB under each of two formats makes 66 MiB. Either alone is below 64, so this
             // case passes only if the sizes are added up.
             const std::string big(33u * 1024 * 1024, 'x');
             d.set_clipboard({{1, big}, {13, big}});
         },
         0},
        {"modifier held", [](FakeDesktop& d) { d.press(Key::Control); }, 0},
        {"another program took the clipboard", [](FakeDesktop& d) { d.set_clipboard_thief("someone else"); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop for each case, so that a held key or a clipboard thief does not carry over
        // into the next.
        FakeDesktop fresh;
        add_standard_windows(fresh);
        fresh.set_foreground(k_editor);
        fresh.set_clipboard(k_old_clipboard);
        c.arrange(fresh);
        EXPECT_FALSE(paste_text(fresh, "new words"));
        EXPECT_TRUE(fresh.events().empty());
        EXPECT_EQ(fresh.restores(), c.restores);
        EXPECT_EQ(fresh.text_of(k_editor_field), "");
    }
}

}  // namespace
}  // namespace orlato

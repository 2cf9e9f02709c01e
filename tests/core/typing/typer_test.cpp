/*
 * Checks how dictated text reaches the window the dictation started in, wherever that window is by
 * the time the text is ready. A Typer is built with a captured target, or with none, and type_text
 * then sends synthetic input, posts window messages or holds the text back, depending on what is
 * in front and what the target accepts. Held texts keep their order and go out ahead of the next
 * text once the target is in front again. The tests read the outcome from the fake desktop's event
 * list, the queue and the character count. Other tests cover the hooks, signs that the user
 * interfered, and replacing a selection.
 */
#include "core/typing/typer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <string>
#include <vector>

#include "core/typing/typing_target.h"
#include "core/typing/typing_fixture.h"

namespace orlato {
namespace {

using namespace testing_desktop;
using Lines = std::vector<std::string>;

class TyperTest : public testing::Test {
protected:
    TyperTest() {
        add_standard_windows(desktop);
        desktop.set_foreground(k_editor);
    }
    // The target as the dictation would note it with this window in front.
    TypingTarget target_of(WindowHandle front) {
        // Leaves this window in front, so a test that wants the target behind has to change the
        // foreground after calling this.
        desktop.set_foreground(front);
        const std::optional<TypingTarget> target = capture_target(desktop);
        EXPECT_TRUE(target);
        // The EXPECT above does not stop the test, so an empty optional is replaced by a default
        // target here instead of being dereferenced.
        return target.value_or(TypingTarget{});
    }

    FakeDesktop desktop;
};

TEST_F(TyperTest, CapturedTargetNamesFocusRootThreadAndClassKinds) {
    // The fields are focus, top-level window, thread and two flags. The first flag is set for the
    // modern app's core window and the terminal class, the second for the edit control.
    EXPECT_EQ(target_of(k_editor), (TypingTarget{k_editor_field, k_editor, k_editor_thread, false, true}));
    EXPECT_EQ(target_of(k_modern), (TypingTarget{k_modern_core, k_modern, k_modern_thread, true, false}));
    // A thread whose focus cannot be told falls back to the window in front.
    desktop.add_window(400, {k_no_window, 4, "CASCADIA_HOSTING_WINDOW_CLASS", "windowsterminal.exe"});
    // No focus was set for thread 4, so window 400 stands as both the focus and the top-level
    // window.
    EXPECT_EQ(target_of(400), (TypingTarget{400, 400, 4, true, false}));
    desktop.set_foreground(k_no_window);
    EXPECT_FALSE(capture_target(desktop));
}

// One row of the routing table: where the target was, what is in front now, and whether the text
// left as input, left as messages or stayed in the queue.
struct PolicyCase {
    const char* name;
    WindowHandle target;        // the window in front when the dictation started
    WindowHandle front;         // the window in front when the text is typed
    bool by_messages;           // false on X11
    LineBreaks breaks;
    const char* text;
    Lines events;               // what reached the windows
    std::size_t queued;         // texts held back afterwards
};

// The case's name stands for it in test names, which then stay the same from
// run to run.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class TyperPolicyTest : public TyperTest, public testing::WithParamInterface<PolicyCase> {};

TEST_P(TyperPolicyTest, RoutesTheTextByWhereTheTargetIs) {
    const PolicyCase& c = GetParam();
    // target_of changes the foreground, so the target has to be captured before the row's front
    // window is set.
    Typer typer(desktop, target_of(c.target));
    desktop.set_foreground(c.front);
    desktop.set_types_by_messages(c.by_messages);
    // Every row erases 2 characters, so the count is also checked on the way through both input
    // and messages.
    ASSERT_TRUE(typer.type_text(2, c.text, c.breaks));
    EXPECT_EQ(event_lines(desktop), c.events);
    EXPECT_EQ(typer.queued().size(), c.queued);
    // Text that is held back counts as typed too: the waiting rows expect the same number as the
    // others. The byte size serves as the character count because the table's texts are plain
    // ASCII.
    EXPECT_EQ(typer.characters_typed(), std::string_view(c.text).size());
}

// Messages can carry a normal line break but not a soft one. With the target behind, "a\nb"
// therefore goes out under Enter and waits under Soft, while "ab" under Soft has no break to send
// and need not wait.
INSTANTIATE_TEST_SUITE_P(
    Table, TyperPolicyTest,
    testing::Values(
        PolicyCase{"in_front_types_synthetic_input", k_editor, k_editor, true, LineBreaks::Enter, "hi",
                   {"input 101 erase=2 hi"}, 0},
        PolicyCase{"window_inside_the_target_counts_as_in_front", k_editor, k_editor_dialog, true,
                   LineBreaks::Enter, "hi", {"input 101 erase=2 hi"}, 0},
        PolicyCase{"soft_breaks_in_front_go_as_shift_enter", k_editor, k_editor, true, LineBreaks::Soft, "a\nb",
                   {"input 101 erase=2 a\nb soft"}, 0},
        PolicyCase{"behind_goes_by_messages_to_the_focus", k_editor, k_browser, true, LineBreaks::Enter, "a\nb",
                   {"messages 101 erase=2 a\nb"}, 0},
        PolicyCase{"behind_with_soft_breaks_but_no_break_goes_by_messages", k_editor, k_browser, true,
                   LineBreaks::Soft, "ab", {"messages 101 erase=2 ab"}, 0},
        PolicyCase{"behind_with_a_soft_break_waits", k_editor, k_browser, true, LineBreaks::Soft, "a\nb", {}, 1},
        PolicyCase{"modern_app_behind_waits", k_modern, k_browser, true, LineBreaks::Enter, "hi", {}, 1},
        PolicyCase{"behind_without_messages_waits", k_editor, k_browser, false, LineBreaks::Enter, "hi", {}, 1}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

TEST_F(TyperTest, WaitingTextGoesFirstInOrderOnceTheTargetIsInFrontAgain) {
    Typer typer(desktop, target_of(k_editor));
    desktop.set_foreground(k_browser);
    // The soft break is what makes this text wait; the edit control would take plain text by
    // messages even from behind.
    ASSERT_TRUE(typer.type_text(0, "one\ntwo", LineBreaks::Soft));
    // Behind a waiting text even plain text waits, or it would overtake it.
    ASSERT_TRUE(typer.type_text(1, " three"));
    EXPECT_EQ(typer.queued(), (std::vector<QueuedText>{{0, "one\ntwo", LineBreaks::Soft}, {1, " three"}}));
    EXPECT_TRUE(desktop.events().empty());

    desktop.set_foreground(k_editor);
    // There is no separate flush: this call finds the target in front, sends the two waiting texts
    // first and then its own.
    ASSERT_TRUE(typer.type_text(0, " four"));
    EXPECT_EQ(event_lines(desktop),
              (Lines{"input 101 erase=0 one\ntwo soft", "input 101 erase=1  three", "input 101 erase=0  four"}));
    EXPECT_FALSE(typer.has_queued());
    // The erase count of the second text applies to what the first one left: "one\ntwo" loses its
    // last character and becomes "one\ntw", then " three" and " four" follow.
    EXPECT_EQ(desktop.text_of(k_editor_field), "one\ntw three four");
}

TEST_F(TyperTest, ErrorsAreInjectionErrorsWithTheWholeText) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> arrange;
        const char* error;
    };
    const Case cases[] = {
        {"target closed while behind",
         [](FakeDesktop& d) {
             d.set_foreground(k_browser);
             // Closing the focused field is enough for the error, even though its top-level window
             // stays open.
             d.close_window(k_editor_field);
         },
         "text injection failed: the window the dictation was typed into has been closed"},
        {"target refuses messages",
         [](FakeDesktop& d) {
             d.set_foreground(k_browser);
             d.refuse_messages(true);
         },
         "text injection failed: Windows did not let Orlato type into the window the dictation started in"},
        {"synthetic input partly refused",
         [](FakeDesktop& d) { d.fail_input(InputFailure::not_all_accepted(2, 4, "Access is denied.")); },
         "text injection failed: Windows accepted 2 of 4 key events: Access is denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        add_standard_windows(fresh);
        fresh.set_foreground(k_editor);
        // The target is captured before arrange runs, since two of the cases move another window
        // to the front.
        Typer typer(fresh, capture_target(fresh));
        c.arrange(fresh);
        const Status typed = typer.type_text(0, "hi");
        ASSERT_FALSE(typed);
        EXPECT_EQ(typed.error().kind, ErrorKind::Injection);
        // The whole message is compared, so the counts and the system's reason given to the
        // failing input must come through unchanged.
        EXPECT_EQ(typed.error().full_text(), c.error);
        // A failed text adds nothing to the count, unlike one that is held back.
        EXPECT_EQ(typer.characters_typed(), 0u);
    }
}

// The waiting text belongs to a window that no longer exists. The next call reports the error and
// also clears the queue, so nothing is left to be typed elsewhere.
TEST_F(TyperTest, ClosingTheTargetDropsWhatWaited) {
    Typer typer(desktop, target_of(k_modern));
    desktop.set_foreground(k_browser);
    ASSERT_TRUE(typer.type_text(0, "waiting"));
    desktop.close_window(k_modern);
    EXPECT_FALSE(typer.type_text(0, "more"));
    EXPECT_FALSE(typer.has_queued());
}

// Cancelling is not an error: type_text reports success and does nothing. Both positions are tried
// because from behind this target the text would have been queued, and in front it would have been
// typed.
TEST_F(TyperTest, CancelledTyperTypesAndHoldsNothing) {
    std::atomic<bool> cancelled{true};
    TyperHooks hooks;
    // The hooks keep a pointer to the flag, so the flag must outlive the typer.
    hooks.cancelled = &cancelled;
    Typer typer(desktop, target_of(k_modern), hooks);
    desktop.set_foreground(k_browser);
    EXPECT_TRUE(typer.type_text(0, "behind"));
    desktop.set_foreground(k_modern);
    EXPECT_TRUE(typer.type_text(0, "in front"));
    EXPECT_EQ(typer.replace_selection("x"), Replacement::NotReplaced);
    EXPECT_TRUE(desktop.events().empty());
    EXPECT_FALSE(typer.has_queued());
    EXPECT_EQ(typer.characters_typed(), 0u);
}

TEST_F(TyperTest, EnterHotkeyIsPausedAroundLineBreaksOnlyAndTranscriptGetsEveryText) {
    Lines calls;
    TyperHooks hooks;
    hooks.pause_enter = [&](bool pause) {
        // Logs how many events had been sent at each call. "pause after 1" followed by "resume
        // after 2" shows that the text with the line break went out between the two.
        calls.push_back((pause ? "pause after " : "resume after ") + std::to_string(desktop.events().size()));
    };
    hooks.transcript = [&](std::string_view text) { calls.push_back("feed " + std::string(text)); };
    Typer typer(desktop, std::nullopt, hooks);
    ASSERT_TRUE(typer.type_text(0, "plain"));
    ASSERT_TRUE(typer.type_text(0, "one\r\ntwo"));
    EXPECT_EQ(calls, (Lines{"feed plain", "pause after 1", "resume after 2", "feed one\r\ntwo"}));
    // 5 for "plain" and 8 for "one\r\ntwo": the carriage return and the line feed count as one
    // character each.
    EXPECT_EQ(typer.characters_typed(), 13u);
}

TEST_F(TyperTest, CharactersAreCountedAsCodePoints) {
    Typer typer(desktop, std::nullopt);
    ASSERT_TRUE(typer.type_text(0, "caf\xC3\xA9 \xF0\x9F\x98\x80"));
    // Six code points in ten bytes: three letters, a two-byte letter, a space and a four-byte
    // emoji. Counting UTF-16 units would give 7.
    EXPECT_EQ(typer.characters_typed(), 6u);
    EXPECT_EQ(desktop.text_of(k_editor_field), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

// Interference means that the caret may no longer be where the typer left it: another window in
// front, a moved focus, a mouse button or a caret key. A held modifier moves no caret, and a focus
// that cannot be told is not held against the user.
TEST_F(TyperTest, InterferenceWithATarget) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> act;
        bool interfered;
    };
    const Case cases[] = {
        {"nothing happened", [](FakeDesktop&) {}, false},
        {"another window in front", [](FakeDesktop& d) { d.set_foreground(k_browser); }, true},
        {"a dialog of the target in front", [](FakeDesktop& d) { d.set_foreground(k_editor_dialog); }, false},
        {"focus moved inside the target", [](FakeDesktop& d) { d.set_thread_focus(k_editor_thread, k_editor_dialog); },
         true},
        {"focus cannot be told", [](FakeDesktop& d) { d.set_thread_focus(k_editor_thread, 999); }, false},
        {"a modifier held", [](FakeDesktop& d) { d.press(Key::Control); }, false},
        {"left button", [](FakeDesktop& d) { d.press(Key::LeftButton); }, true},
        {"right button", [](FakeDesktop& d) { d.press(Key::RightButton); }, true},
        {"middle button", [](FakeDesktop& d) { d.press(Key::MiddleButton); }, true},
        {"arrow left", [](FakeDesktop& d) { d.press(Key::Left); }, true},
        {"arrow right", [](FakeDesktop& d) { d.press(Key::Right); }, true},
        {"arrow up", [](FakeDesktop& d) { d.press(Key::Up); }, true},
        {"arrow down", [](FakeDesktop& d) { d.press(Key::Down); }, true},
        {"home", [](FakeDesktop& d) { d.press(Key::Home); }, true},
        {"end", [](FakeDesktop& d) { d.press(Key::End); }, true},
        {"page up", [](FakeDesktop& d) { d.press(Key::PageUp); }, true},
        {"page down", [](FakeDesktop& d) { d.press(Key::PageDown); }, true},
        {"delete", [](FakeDesktop& d) { d.press(Key::Delete); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        add_standard_windows(fresh);
        fresh.set_foreground(k_editor);
        // Built before act, so that the target describes the state before the user did anything.
        Typer typer(fresh, capture_target(fresh));
        c.act(fresh);
        EXPECT_EQ(typer.interfered(), c.interfered);
    }
}

TEST_F(TyperTest, InterferenceWithoutATargetIsAnotherWindowInFrontOrACaretKey) {
    Typer typer(desktop, std::nullopt);
    EXPECT_FALSE(typer.interfered());
    desktop.press(Key::End);
    EXPECT_TRUE(typer.interfered());
    // Without the release, the held key alone would keep the last check true and the window change
    // would go untested.
    desktop.release(Key::End);
    desktop.set_foreground(k_browser);
    EXPECT_TRUE(typer.interfered());
}

TEST_F(TyperTest, EditControlTargetReplacesTheSelectionByItsMessage) {
    Typer typer(desktop, target_of(k_editor));
    desktop.set_foreground(k_browser);  // the message needs no focus
    EXPECT_EQ(typer.replace_selection("new\ntext"), Replacement::Replaced);
    EXPECT_EQ(event_lines(desktop), (Lines{"edit 101 new\ntext"}));
    // "new\ntext" is 3 + 1 + 4 characters; replaced text counts like typed text.
    EXPECT_EQ(typer.characters_typed(), 8u);

    desktop.refuse_edit_replace(true);
    // A refusal comes back as NotReplaced, not as an error, so the caller can still choose another
    // way.
    EXPECT_EQ(typer.replace_selection("again"), Replacement::NotReplaced);
}

TEST_F(TyperTest, OtherTargetsAndWaitingTextAreNotReplaced) {
    Typer browser(desktop, target_of(k_browser));
    EXPECT_EQ(browser.replace_selection("x"), Replacement::NotReplaced);

    Typer editor(desktop, target_of(k_editor));
    desktop.set_foreground(k_browser);
    // With messages off, even the edit control has to wait while it is behind. Replacing the
    // selection now would put "x" ahead of the text that was dictated earlier.
    desktop.set_types_by_messages(false);
    ASSERT_TRUE(editor.type_text(0, "waits"));
    EXPECT_EQ(editor.replace_selection("x"), Replacement::NotReplaced);
    EXPECT_TRUE(desktop.events().empty());
}

TEST_F(TyperTest, WithoutATargetTheSelectionIsPastedAndTheClipboardRestored) {
    desktop.set_clipboard({{1, "old"}, {0xC0A1, "rich"}});
    const std::vector<ClipboardEntry> before = desktop.clipboard_entries();
    // Without a target there is no window known to take the edit message, so the text goes through
    // the clipboard to whatever has the focus.
    Typer typer(desktop, std::nullopt);
    EXPECT_EQ(typer.replace_selection("pasted"), Replacement::Replaced);
    EXPECT_EQ(event_lines(desktop), (Lines{"chord 101 V"}));
    EXPECT_EQ(desktop.text_of(k_editor_field), "pasted");
    EXPECT_EQ(desktop.clipboard_entries().size(), before.size());
    EXPECT_EQ(desktop.clipboard_entries()[1].bytes, "rich");
    // Empty text is turned down, so a selection is not deleted by pasting nothing over it.
    EXPECT_EQ(typer.replace_selection(""), Replacement::NotReplaced);
}

}  // namespace
}  // namespace orlato

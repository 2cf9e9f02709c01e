// The typer over the real Windows desktop under Wine: the target noted while
// the field is in front, typing that follows it behind another window, and
// replacing the selection by the edit control's message or by a paste that
// puts the clipboard back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/typing/typer.h"
#include "core/typing/typing_target.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/desktop_win32.h"

namespace orlato {
namespace {

using namespace desktop_testing;
using namespace std::string_literals;

// Drives a Typer against the edit field program in another process. Each test starts with the
// desktop lock held and the field in front, because a failed assertion in SetUp keeps the test
// body from running. The tests then read back the field's text, and in one case the clipboard, to
// see what the typer did.
class DesktopTyper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_lock.owned()) << "another desktop test held the desktop for 90 s";
        ASSERT_TRUE(m_field.running()) << "the edit field program did not start";
        ASSERT_TRUE(m_field.come_to_front()) << "the edit field did not come to the front";
    }

    // Declared first so that it is released last: the field's process is ended before another
    // desktop test can take the lock.
    DesktopTestLock m_lock;
    EditField m_field;
    DesktopWin32 m_desktop;
};

TEST_F(DesktopTyper, TextFollowsTheTargetBehindAnotherWindowUntilItIsClosed) {
    std::optional<TypingTarget> target = capture_target(m_desktop);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->focus, from_hwnd(m_field.edit()));
    EXPECT_EQ(target->root, from_hwnd(m_field.top()));
    EXPECT_TRUE(target->edit_control);
    EXPECT_FALSE(target->needs_front);
    Typer typer(m_desktop, target);

    ASSERT_TRUE(typer.type_text(0, "in front, ").has_value());
    ASSERT_EQ(m_field.wait_for_text("in front, "), "in front, ");
    OwnWindow own;
    ASSERT_TRUE(own.come_to_front());
    // The 2 erases the trailing comma and space of "in front, ", leaving "in front" before the new
    // text is added.
    Status behind = typer.type_text(2, "; behind\tit");
    ASSERT_TRUE(behind.has_value()) << behind.error().text;
    // Read without waiting, so this also requires the text to be in the control when type_text
    // returns.
    EXPECT_EQ(m_field.text(), "in front; behind\tit");
    EXPECT_FALSE(typer.has_queued());
    EXPECT_TRUE(typer.interfered());

    // The typer still holds the target with the old window handles, so the next call has to notice
    // that they are gone.
    m_field.end();
    Status closed = typer.type_text(0, "more");
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().full_text(), "text injection failed: the window the dictation was typed into has been closed");
}

TEST_F(DesktopTyper, TheSelectionOfAnEditTargetIsReplacedByItsOwnMessage) {
    m_field.set_text(L"keep this part");
    // Characters 5 up to 9 of "keep this part" are "this".
    SendMessageW(m_field.edit(), EM_SETSEL, 5, 9);
    Typer typer(m_desktop, capture_target(m_desktop));
    Result<Replacement> replaced = typer.replace_selection("that\nline");
    ASSERT_TRUE(replaced.has_value()) << replaced.error().text;
    EXPECT_EQ(*replaced, Replacement::Replaced);
    EXPECT_EQ(m_field.text(), "keep that\r\nline part");
    // WM_SETTEXT resets the control's undo flag, so a nonzero answer comes from the replacement.
    EXPECT_NE(SendMessageW(m_field.edit(), EM_CANUNDO, 0, 0), 0);
}

TEST_F(DesktopTyper, WithoutATargetTheSelectionIsPastedAndTheClipboardPutBack) {
    const UINT custom = RegisterClipboardFormatW(L"Orlato test format");
    // The suffix keeps the explicit zero in the string, giving 12 bytes with the terminator that
    // CF_TEXT needs.
    const std::string text = "user's copy\0"s;
    ASSERT_TRUE(open_clipboard());
    EmptyClipboard();
    for (auto [format, bytes] : {std::pair{custom, "\x01\x00\x02"s}, std::pair<UINT, std::string>{CF_TEXT, text}}) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        // On success the system owns the block, so it is not freed here.
        SetClipboardData(format, block);
    }
    CloseClipboard();

    m_field.set_text(L"one two three");
    // Selects "two", characters 4 up to 7.
    SendMessageW(m_field.edit(), EM_SETSEL, 4, 7);
    Typer typer(m_desktop, std::nullopt);
    Result<Replacement> replaced = typer.replace_selection("zwei ✓");
    ASSERT_TRUE(replaced.has_value()) << replaced.error().text;
    EXPECT_EQ(*replaced, Replacement::Replaced);
    EXPECT_EQ(m_field.wait_for_text("one zwei ✓ three"), "one zwei ✓ three");
    EXPECT_EQ(clipboard_format(custom), "\x01\x00\x02"s);
    EXPECT_EQ(clipboard_format(CF_TEXT), text);
    // clipboard_format also returns nothing when the clipboard cannot be opened; the two matches
    // above show that it could be.
    EXPECT_EQ(clipboard_format(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")),
              std::nullopt);
}

}  // namespace
}  // namespace orlato

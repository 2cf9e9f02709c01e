// Typing into a real EDIT control in another process under Wine: synthetic
// input into the window in front, window messages into a window that is not
// in front, the edit control's replace-selection message, and a window that
// stops answering.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/typing/key_items.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/desktop_win32.h"

namespace orlato {
namespace {

using namespace desktop_testing;

class DesktopTyping : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_lock.owned()) << "another desktop test held the desktop for 90 s";
        ASSERT_TRUE(m_field.running()) << "the edit field program did not start";
        ASSERT_TRUE(m_field.come_to_front()) << "the edit field did not come to the front";
    }

    void TearDown() override {
        // A failed test must not leave a modifier down for the next one.
        for (const Key key : k_released_modifiers) {
            if (!m_desktop.key_down(key)) continue;
            INPUT up{};
            up.type = INPUT_KEYBOARD;
            up.ki.wVk = virtual_key_of(key);
            up.ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(1, &up, sizeof(INPUT));
        }
    }

    // One typing step as the typer hands it over: held modifiers let go,
    // the Backspaces, then the keys of the text.
    InputResult type(const char* text, std::size_t erase = 0, LineBreaks breaks = LineBreaks::Enter) {
        return m_desktop.send_input(typing_batch(m_desktop, erase, text, breaks));
    }

    // The log lines of one kind of message for one key, such as every
    // key-down of Enter ("down 13 ").
    std::vector<std::string> log_lines_starting(const std::string& start) const {
        std::vector<std::string> lines = m_field.log();
        std::erase_if(lines, [&](const std::string& line) { return line.rfind(start, 0) != 0; });
        return lines;
    }

    DesktopTestLock m_lock;
    EditField m_field;
    DesktopWin32 m_desktop;
};

TEST_F(DesktopTyping, SendInputTypesEveryKindOfTextIntoTheWindowInFront) {
    struct Case {
        const char* name;
        const char* text;
        const char* shown;  // the EDIT control's text afterwards
    };
    const Case cases[] = {
        {"ascii", "Hello, world! 1+2=3 (ok) ~", "Hello, world! 1+2=3 (ok) ~"},
        {"accents and dash", "Grüße aus Köln – naïve café", "Grüße aus Köln – naïve café"},
        {"cjk", "日本語の文章と한국어", "日本語の文章と한국어"},
        {"emoji outside the basic plane", "ok 👍🎙 done", "ok 👍🎙 done"},
        {"line breaks and tabs", "one\ntwo\r\nthree\tfour", "one\r\ntwo\r\nthree\tfour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_field.set_text(L"");
        InputResult typed = type(c.text);
        ASSERT_TRUE(typed.has_value()) << input_failure_text(typed.error());
        EXPECT_EQ(m_field.wait_for_text(c.shown), c.shown);
    }
}

TEST_F(DesktopTyping, BackspacesEraseBeforeTheNewTextInTheSameBatch) {
    ASSERT_TRUE(type("the quick brwon").has_value());
    ASSERT_EQ(m_field.wait_for_text("the quick brwon"), "the quick brwon");
    InputResult corrected = type("brown fox", 5);
    ASSERT_TRUE(corrected.has_value()) << input_failure_text(corrected.error());
    EXPECT_EQ(m_field.wait_for_text("the quick brown fox"), "the quick brown fox");
    // The Backspaces arrive as the real key, scan code included.
    EXPECT_EQ(log_lines_starting("down 8 ").size(), 5u);
    for (const std::string& line : log_lines_starting("down 8 ")) EXPECT_EQ(line.substr(0, 15), "down 8 000E0001");
}

TEST_F(DesktopTyping, SoftBreaksArriveAsShiftEnterAndPlainBreaksWithoutShift) {
    for (bool soft_breaks : {true, false}) {
        SCOPED_TRACE(soft_breaks ? "soft breaks" : "plain breaks");
        m_field.set_text(L"");
        m_field.clear_log();
        ASSERT_TRUE(type("a\nb", 0, soft_breaks ? LineBreaks::Soft : LineBreaks::Enter).has_value());
        ASSERT_EQ(m_field.wait_for_text("a\r\nb"), "a\r\nb");
        const std::vector<std::string> enters = log_lines_starting("down 13 ");
        ASSERT_EQ(enters.size(), 1u);
        EXPECT_EQ(enters[0].ends_with(" shift"), soft_breaks) << enters[0];
        // The letters after a soft break are not typed with Shift still down.
        for (const std::string& line : log_lines_starting("char 98 ")) EXPECT_EQ(line.find("shift"), std::string::npos);
        EXPECT_FALSE(m_desktop.key_down(Key::Shift));
    }
}

TEST_F(DesktopTyping, HeldCtrlIsReleasedSoLettersDoNotBecomeShortcuts) {
    INPUT ctrl_down{};
    ctrl_down.type = INPUT_KEYBOARD;
    ctrl_down.ki.wVk = VK_LCONTROL;
    ASSERT_EQ(SendInput(1, &ctrl_down, sizeof(INPUT)), 1u);
    ASSERT_TRUE(wait_until([&] { return m_desktop.key_down(Key::LeftControl); }));
    m_field.clear_log();

    ASSERT_TRUE(type("xy").has_value());
    EXPECT_EQ(m_field.wait_for_text("xy"), "xy");
    const std::vector<std::string> chars = log_lines_starting("char ");
    ASSERT_EQ(chars.size(), 2u);
    for (const std::string& line : chars) EXPECT_EQ(line.find("ctrl"), std::string::npos) << line;
    EXPECT_FALSE(m_desktop.key_down(Key::LeftControl));
    EXPECT_FALSE(m_desktop.key_down(Key::Control));
}

TEST_F(DesktopTyping, AnAbsurdEraseCountIsRefusedBeforeAnythingIsSent) {
    // 2^31 Backspaces are 2^32 events, one more than one call can carry.
    InputResult typed = m_desktop.send_input({KeyEvent::press(Key::Backspace, std::size_t{1} << 31)});
    ASSERT_FALSE(typed.has_value());
    EXPECT_EQ(typed.error().reason, InputFailure::Reason::TooManyEvents);
    EXPECT_TRUE(m_field.log().empty());
}

TEST_F(DesktopTyping, TheFieldInFrontIsDescribedAsTheTargetCaptureSeesIt) {
    const WindowHandle top = from_hwnd(m_field.top());
    EXPECT_EQ(m_desktop.foreground_window(), top);
    EXPECT_EQ(m_desktop.root_window(from_hwnd(m_field.edit())), top);
    EXPECT_EQ(m_desktop.root_window(top), top);
    const WindowHandle focus = m_desktop.thread_focus(m_desktop.window_thread(top));
    EXPECT_EQ(focus, from_hwnd(m_field.edit()));
    EXPECT_EQ(m_desktop.class_name(focus), "Edit");
    EXPECT_EQ(m_desktop.class_name(top), "OrlatoEditField");
    EXPECT_EQ(m_desktop.process_name(top), "orlato_edit_field.exe");
    EXPECT_TRUE(m_desktop.window_exists(focus));

    m_field.end();
    EXPECT_FALSE(m_desktop.window_exists(focus));
    EXPECT_EQ(m_desktop.class_name(focus), "");
    EXPECT_EQ(m_desktop.process_name(focus), "");
}

TEST_F(DesktopTyping, MessagesTypeIntoTheFieldWhileAnotherWindowIsInFront) {
    const WindowHandle focus = m_desktop.thread_focus(m_desktop.window_thread(from_hwnd(m_field.top())));
    ASSERT_EQ(focus, from_hwnd(m_field.edit()));
    m_field.set_text(L"abc");
    SendMessageW(m_field.edit(), EM_SETSEL, 3, 3);
    OwnWindow own;
    ASSERT_TRUE(own.come_to_front());
    m_field.clear_log();

    ASSERT_TRUE(m_desktop.type_by_messages(focus, message_batch(1, "x\n")));
    EXPECT_EQ(m_field.text(), "abx\r\n");
    // Each key as a keyboard would send it: scan code and repeat count 1, the
    // key-up with the previous-state and transition bits.
    const std::vector<std::string> expected = {
        "down 8 000E0001", "char 8 000E0001",  "up 8 C00E0001",   "char 120 00000001",
        "down 13 001C0001", "char 13 001C0001", "up 13 C01C0001",
    };
    EXPECT_EQ(m_field.log(), expected);

    ASSERT_TRUE(m_desktop.type_by_messages(focus, message_batch(0, "\tGrüße 👍")));
    EXPECT_EQ(m_field.text(), "abx\r\n\tGrüße 👍");
    EXPECT_EQ(m_desktop.foreground_window(), from_hwnd(own.get()));
}

TEST_F(DesktopTyping, ReplacingTheSelectionOfAnEditControlCanBeUndone) {
    m_field.set_text(L"hello cruel world");
    SendMessageW(m_field.edit(), EM_SETSEL, 6, 11);
    // The control shows a line break only as CR LF; the adapter makes it so.
    ASSERT_TRUE(m_desktop.replace_in_edit_control(from_hwnd(m_field.edit()), "kind\nnew ✓"));
    EXPECT_EQ(m_field.text(), "hello kind\r\nnew ✓ world");
    EXPECT_NE(SendMessageW(m_field.edit(), EM_CANUNDO, 0, 0), 0);
    SendMessageW(m_field.edit(), EM_UNDO, 0, 0);
    EXPECT_EQ(m_field.text(), "hello cruel world");
}

TEST_F(DesktopTyping, AWindowThatStopsAnsweringIsGivenUpAfterTheTimeOut) {
    const HWND edit = m_field.edit();
    m_field.hang(std::chrono::milliseconds(20'000));
    const auto start = Clock::now();
    const bool typed = m_desktop.type_by_messages(from_hwnd(edit), message_batch(0, "abc"));
    const auto waited = Clock::now() - start;
    EXPECT_FALSE(typed);
    // One message's time-out, not one per key.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));

    EXPECT_FALSE(m_desktop.replace_in_edit_control(from_hwnd(edit), "x"));
}

TEST_F(DesktopTyping, AClosedWindowRefusesTyping) {
    const WindowHandle edit = from_hwnd(m_field.edit());
    m_field.end();
    EXPECT_FALSE(m_desktop.type_by_messages(edit, message_batch(0, "a")));
    EXPECT_FALSE(m_desktop.replace_in_edit_control(edit, "x"));
}

}  // namespace
}  // namespace orlato

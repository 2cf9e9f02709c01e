// The X11 desktop adapter against a real X server (Xvfb) and a real GTK text
// field: typing with XTEST, the window questions and the key states.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/typing/key_items.h"
#include "platform/desktop.h"
#include "typing_support.h"
// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include "platform/linux/x11/x11_headers.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {
namespace {

// Presses and releases keys and buttons the way a user would, through a
// connection of the test's own.
class FakeUser {
public:
    FakeUser() : m_display(XOpenDisplay(nullptr)) {}
    ~FakeUser() {
        if (m_display != nullptr) XCloseDisplay(m_display);
    }
    void key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void button(unsigned int number, bool down) {
        XTestFakeButtonEvent(m_display, number, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

class X11TypingTest : public testing::Test {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_X_DISPLAY();
        Result<std::unique_ptr<Desktop>> opened = x11_desktop_session().open_desktop();
        ASSERT_TRUE(opened) << opened.error().text;
        m_desktop = std::move(*opened);
        m_field = std::make_unique<GtkField>();
        ASSERT_NE(m_field->window(), 0u) << "the GTK field did not start";
    }

    InputResult type(const std::string& text, std::size_t erase = 0, LineBreaks breaks = LineBreaks::Enter) {
        return m_desktop->send_input(typing_batch(*m_desktop, erase, text, breaks));
    }

    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<GtkField> m_field;
};

struct TypingCase {
    const char* name;
    const char* text;
    const char* field;  // what the field holds afterwards
};

void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.name;
}

class X11TypingTextTest : public X11TypingTest, public testing::WithParamInterface<TypingCase> {};

TEST_P(X11TypingTextTest, FieldHoldsExactlyTheTypedText) {
    const TypingCase& c = GetParam();
    ASSERT_TRUE(type(c.text));
    EXPECT_EQ(m_field->wait_for_text(c.field), c.field);
}

// The emoji and the many different CJK characters need the spare key codes:
// more distinct characters than Xvfb has spare codes forces them to be
// remapped while typing, which goes wrong without the pause between uses.
INSTANTIATE_TEST_SUITE_P(
    Texts, X11TypingTextTest,
    testing::Values(TypingCase{"Ascii", "Hello, World! 0123 ~`!@#$%^&*()_+-=[]{};':\",./<>?|\\",
                               "Hello, World! 0123 ~`!@#$%^&*()_+-=[]{};':\",./<>?|\\"},
                    TypingCase{"Accents", "Grüße aus Köln – naïve café", "Grüße aus Köln – naïve café"},
                    TypingCase{"Cjk", "中文输入测试，日本語のテキスト、한국어 문장",
                               "中文输入测试，日本語のテキスト、한국어 문장"},
                    TypingCase{"ManyDistinctCharacters",
                               "一二三四五六七八九十百千万亿甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥",
                               "一二三四五六七八九十百千万亿甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥"},
                    TypingCase{"Emoji", "ok 😀👍🎉 done", "ok 😀👍🎉 done"},
                    TypingCase{"LineBreaksAndTab", "one\ntwo\r\nthree\rfour\tend",
                               "one\ntwo\nthree\nfour\tend"},
                    TypingCase{"ControlCharactersLeftOut",
                               "a\x1b"
                               "b\x7f"
                               "c",
                               "abc"}),
    [](const testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

TEST_F(X11TypingTest, BackspacesEraseOnlyTheRevisedTail) {
    ASSERT_TRUE(type("the quick brown fox"));
    ASSERT_EQ(m_field->wait_for_text("the quick brown fox"), "the quick brown fox");
    ASSERT_TRUE(type("red für", 9));
    EXPECT_EQ(m_field->wait_for_text("the quick red für"), "the quick red für");
}

TEST_F(X11TypingTest, HeldControlDoesNotTurnLettersIntoShortcuts) {
    m_field->set_text("keep ");
    FakeUser user;
    user.key(XK_Control_L, true);
    ASSERT_TRUE(m_desktop->key_down(Key::Control));
    // Ctrl+A would select everything and the next letters would replace it.
    ASSERT_TRUE(type("abc"));
    EXPECT_EQ(m_field->wait_for_text("keep abc"), "keep abc");
    EXPECT_FALSE(m_desktop->key_down(Key::Control));
}

TEST_F(X11TypingTest, SoftBreaksTypeShiftEnterWithoutLeavingShiftDown) {
    ASSERT_TRUE(type("a\nb", 0, LineBreaks::Soft));
    EXPECT_EQ(m_field->wait_for_text("a\nb"), "a\nb");
    EXPECT_FALSE(m_desktop->key_down(Key::Shift));
}

TEST_F(X11TypingTest, CapsLockDoesNotChangeTheCase) {
    // Letters on the keyboard map, and characters on the two levels of the
    // spare codes: lower and upper case ones side by side, with and without
    // Shift.
    const char* const texts[] = {"Mixed Case", "éÉ Ωω äÄ ü中 文Ü æ ß"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        m_field->set_text("");
        FakeUser user;
        user.key(XK_Caps_Lock, true);
        user.key(XK_Caps_Lock, false);
        const InputResult typed = type(text);
        user.key(XK_Caps_Lock, true);
        user.key(XK_Caps_Lock, false);
        ASSERT_TRUE(typed);
        EXPECT_EQ(m_field->wait_for_text(text), text);
    }
}

TEST_F(X11TypingTest, KeyStatesFollowKeysAndButtons) {
    struct KeyCase {
        KeySym symbol;  // 0: the left mouse button
        std::vector<Key> down;
        std::vector<Key> up;
    };
    const KeyCase cases[] = {
        {XK_Shift_L, {Key::Shift, Key::LeftShift}, {Key::RightShift, Key::Control}},
        {XK_Control_R, {Key::Control, Key::RightControl}, {Key::LeftControl, Key::Shift}},
        {XK_Left, {Key::Left}, {Key::Right, Key::Home}},
        {XK_Delete, {Key::Delete}, {Key::Backspace}},
        {0, {Key::LeftButton}, {Key::RightButton, Key::MiddleButton}},
    };
    FakeUser user;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.symbol);
        if (c.symbol != 0)
            user.key(c.symbol, true);
        else
            user.button(1, true);
        for (const Key key : c.down) EXPECT_TRUE(m_desktop->key_down(key)) << static_cast<int>(key);
        for (const Key key : c.up) EXPECT_FALSE(m_desktop->key_down(key)) << static_cast<int>(key);
        if (c.symbol != 0)
            user.key(c.symbol, false);
        else
            user.button(1, false);
        for (const Key key : c.down) EXPECT_FALSE(m_desktop->key_down(key)) << static_cast<int>(key);
    }
}

TEST_F(X11TypingTest, WindowQuestionsNameTheFieldUntilItCloses) {
    const WindowHandle field = m_field->window();
    EXPECT_EQ(m_desktop->foreground_window(), field);
    EXPECT_EQ(m_desktop->root_window(field), field);
    EXPECT_TRUE(m_desktop->window_exists(field));
    const std::uint64_t thread = m_desktop->window_thread(field);
    EXPECT_EQ(m_desktop->thread_focus(thread), field);
    EXPECT_EQ(m_desktop->class_name(field), "Orlato_gtk_field");
    // The full name: the kernel's short name of the process has 15 bytes.
    EXPECT_EQ(m_desktop->process_name(field), "orlato_gtk_field");

    m_field->close_window();
    ASSERT_TRUE(eventually([&] { return !m_desktop->window_exists(field); }));
    EXPECT_EQ(m_desktop->root_window(field), k_no_window);
    EXPECT_EQ(m_desktop->class_name(field), "");
    EXPECT_EQ(m_desktop->process_name(field), "");
    EXPECT_EQ(m_desktop->thread_focus(thread), k_no_window);
    EXPECT_NE(m_desktop->foreground_window(), field);
}

TEST(X11DesktopOpenTest, FailsWithTheReasonWhenThereIsNoDisplay) {
    const char* saved = std::getenv("DISPLAY");
    const std::string restore = saved != nullptr ? saved : "";
    struct OpenCase {
        const char* display;  // null: unset
        const char* error;
    };
    const OpenCase cases[] = {
        {nullptr, "opening the X display failed: DISPLAY is not set"},
        {":4711", "opening the X display failed: cannot connect to :4711"},
    };
    for (const OpenCase& c : cases) {
        if (c.display != nullptr)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        Result<std::unique_ptr<Desktop>> opened = x11_desktop_session().open_desktop();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().text, c.error);
    }
    if (saved != nullptr)
        setenv("DISPLAY", restore.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
}  // namespace orlato::desktop

// The typing core through the real X11 adapter into a real GTK field: live
// typing with revisions, replacing the selection by a paste that leaves the
// clipboard as it was, and a target window that closes during a dictation.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/typing/live_typer.h"
#include "core/typing/typer.h"
#include "core/typing/typing_target.h"
#include "platform/desktop.h"
#include "typing_support.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {
namespace {

class TypingCoreDesktopTest : public testing::Test {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_X_DISPLAY();
        Result<std::unique_ptr<Desktop>> opened = x11_desktop_session().open_desktop();
        ASSERT_TRUE(opened) << opened.error().text;
        m_desktop = std::move(*opened);
        m_field = std::make_unique<GtkField>();
        ASSERT_NE(m_field->window(), 0u) << "the GTK field did not start";
    }

    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<GtkField> m_field;
};

TEST_F(TypingCoreDesktopTest, LiveTypingCorrectsRevisionsAndEndsWithTheFinalText) {
    // Text before the caret that is not part of the dictation: erasing more
    // than the revised words would eat into it.
    m_field->set_text("Note: ");
    const std::optional<TypingTarget> target = capture_target(*m_desktop);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->root, m_field->window());
    Typer typer(*m_desktop, target);
    LiveTyper live(typer);

    live.set_partial("the whether is");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(m_field->wait_for_text("Note: the whether is"), "Note: the whether is");

    live.set_partial("the weather is fine");
    ASSERT_TRUE(live.catch_up(std::nullopt));
    EXPECT_EQ(m_field->wait_for_text("Note: the weather is fine"), "Note: the weather is fine");

    live.commit_final("The weather is fine today.", std::chrono::steady_clock::now());
    ASSERT_TRUE(live.close());
    EXPECT_EQ(m_field->wait_for_text("Note: The weather is fine today."), "Note: The weather is fine today.");
}

TEST_F(TypingCoreDesktopTest, ReplacingTheSelectionPastesAndPutsTheClipboardBack) {
    command_output("printf 'the user\\047s clipboard' | xclip -selection clipboard -i >/dev/null 2>&1");
    // xclip leaves a process behind that takes the selection a moment later.
    ASSERT_TRUE(eventually([] {
        return command_output("xclip -selection clipboard -o 2>/dev/null") == "the user's clipboard";
    }));
    m_field->set_text("replace all of this");
    m_field->select_all();
    Typer typer(*m_desktop, std::nullopt);

    const Result<Replacement> replaced =
        typer.replace_selection("Neuer Text – mit Umlauten\nund zwei Zeilen");
    ASSERT_TRUE(replaced) << replaced.error().text;
    EXPECT_EQ(*replaced, Replacement::Replaced);
    EXPECT_EQ(m_field->wait_for_text("Neuer Text – mit Umlauten\nund zwei Zeilen"),
              "Neuer Text – mit Umlauten\nund zwei Zeilen");
    EXPECT_EQ(command_output("xclip -selection clipboard -o 2>/dev/null"), "the user's clipboard");
}

TEST_F(TypingCoreDesktopTest, ClosingTheTargetWindowEndsTheDictationWithItsError) {
    const std::optional<TypingTarget> target = capture_target(*m_desktop);
    ASSERT_TRUE(target);
    Typer typer(*m_desktop, target);
    ASSERT_TRUE(typer.type_text(0, "first words"));
    EXPECT_EQ(m_field->wait_for_text("first words"), "first words");

    m_field->close_window();
    ASSERT_TRUE(eventually([&] { return !m_desktop->window_exists(target->root); }));
    const Status typed = typer.type_text(0, " more words");
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().full_text(),
              "text injection failed: the window the dictation was typed into has been closed");
}

}  // namespace
}  // namespace orlato::desktop

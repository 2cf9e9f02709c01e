// Live typing: partial text shown while the user speaks, shaped like the
// final text, and corrected by erasing only what changed.

#include <gtest/gtest.h>

#include "core/dictation/live_shaping.h"
#include "core/dictation/session_fixture.h"
#include "core/typing/live_typer.h"
#include "core/typing/typer.h"
#include "core/words/phrase_table.h"

namespace orlato {
namespace {

using namespace testing_dictation;

// A live typer over a fake editor, caught up in full after every step so
// that the screen shows exactly what the shaping asked for.
class LiveShapingTest : public testing::Test {
protected:
    // The editor is in front before the typer notes the window in front.
    static FakeDesktop& with_editor(FakeDesktop& desktop) {
        desktop.add_window(k_editor, {k_no_window, k_editor_thread, "Notepad", "notepad.exe"});
        desktop.add_window(k_editor_field, {k_editor, k_editor_thread, "Edit", "notepad.exe"});
        desktop.set_thread_focus(k_editor_thread, k_editor_field);
        desktop.set_foreground(k_editor);
        return desktop;
    }

    void use_table(const Settings& settings) { m_table = build_phrase_tables(settings).full; }

    LiveShaping& shaping() {
        if (!m_shaping) m_shaping = std::make_unique<LiveShaping>(m_live, m_table ? &*m_table : nullptr);
        return *m_shaping;
    }
    std::string partial(std::string_view text) {
        shaping().partial(text);
        return screen();
    }
    std::string final_text(std::string_view text) {
        shaping().final_text(text, m_desktop.now());
        return screen();
    }
    std::string screen() {
        EXPECT_TRUE(m_live.catch_up(std::nullopt));
        return m_desktop.text_of(k_editor_field);
    }

    FakeDesktop m_desktop;
    Typer m_typer{with_editor(m_desktop), std::nullopt};
    LiveTyper m_live{m_typer};
    std::optional<PhraseTable> m_table;
    std::unique_ptr<LiveShaping> m_shaping;
};

TEST_F(LiveShapingTest, GuessesAreShapedLikeTheFinalTextAndHeldBackWordsStayOnScreen) {
    Settings settings = default_settings();
    settings.words = {{"iPhone", ""}};
    use_table(settings);
    EXPECT_EQ(partial("my iphone is"), "my iPhone is");
    // The shaper holds the last word back until it knows that no phrase goes
    // on; the screen keeps showing it meanwhile.
    EXPECT_EQ(final_text("My iphone"), "My iPhone");
    EXPECT_EQ(shaping().committed(), "My");
    EXPECT_EQ(final_text(" is great."), "My iPhone is great.");
    EXPECT_EQ(partial(" And"), "My iPhone is great. And");
    // The guess was never confirmed by a final text: it goes at the end.
    shaping().finish(m_desktop.now());
    EXPECT_TRUE(m_live.close());
    EXPECT_EQ(m_desktop.text_of(k_editor_field), "My iPhone is great.");
    EXPECT_EQ(shaping().committed(), "My iPhone is great.");
}

TEST_F(LiveShapingTest, ARevisionErasesOnlyTheChangedTail) {
    use_table(default_settings());
    EXPECT_EQ(partial("I sea"), "I sea");
    const std::size_t before = m_desktop.events().size();
    EXPECT_EQ(partial("I see you"), "I see you");
    const std::vector<FakeEvent> events = m_desktop.events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().erase, 1u);
}

TEST_F(LiveShapingTest, WithoutATableTextsPassThrough) {
    EXPECT_EQ(final_text("new line"), "new line");
    EXPECT_EQ(partial(" and more"), "new line and more");
    shaping().finish(m_desktop.now());
    EXPECT_TRUE(m_live.close());
    EXPECT_EQ(shaping().committed(), "new line");
}

class SessionLiveTest : public DictationFixture {};

// Live typing needs a provider that gives partial text; the dictation then
// shows the partials as they come and corrects them. The clock of the fake
// desktop moves between blocks so that the paced typing makes progress.
TEST_F(SessionLiveTest, TypesPartialsWhileListeningAndCorrectsOnlyTheRevisedTail) {
    m_provider->set_gives_partials(true);
    FakeStreamScript script;
    script.answers.push_back({k_block, partial_text("I sea")});
    script.answers.push_back({10 * k_block, partial_text("I see you")});
    script.finish_events.push_back(final_text("I see you."));
    m_provider->set_script(script);

    state().start(DictationMode::Type, 0, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return m_provider->streams_opened() == 1; }));
    for (std::size_t block = 1; block <= 12; ++block) {
        speak(k_block);
        ASSERT_TRUE(wait_until([&] {
            auto levels = state().current_levels();
            return levels && levels->levels.samples() >= block * k_block;
        }));
        m_desktop.sleep_for(std::chrono::milliseconds(100));
    }
    state().finish();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));

    EXPECT_EQ(editor_text(), "I see you.");
    std::size_t erased = 0;
    std::size_t typings_before_end = 0;
    for (const FakeEvent& event : m_desktop.events()) {
        erased += event.erase;
        ++typings_before_end;
    }
    EXPECT_EQ(erased, 1u) << "only the 'a' of the guess 'sea' was taken back";
    EXPECT_GE(typings_before_end, 4u) << "the words appeared in paced steps";
}

TEST_F(SessionLiveTest, ProvidersWithoutPartialsAndSpreadsheetsGetFinalTextOnly) {
    struct Case {
        const char* name;
        bool gives_partials;
        const char* program;
    };
    const Case cases[] = {{"no partials", false, "notepad.exe"}, {"spreadsheet", true, "EXCEL.EXE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop.add_window(k_editor, {k_no_window, k_editor_thread, "Notepad", c.program});
        m_provider->set_gives_partials(c.gives_partials);
        FakeStreamScript script;
        script.answers.push_back({k_block, partial_text("a guess")});
        script.finish_events.push_back(final_text(" Final."));
        m_provider->set_script(script);
        const std::size_t before = m_desktop.events().size();
        speak(3 * k_block);
        dictate(DictationMode::Type);
        const std::vector<FakeEvent> events = m_desktop.events();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back().erase, 0u);
    }
    EXPECT_EQ(editor_text(), " Final. Final.");
}

}  // namespace
}  // namespace orlato

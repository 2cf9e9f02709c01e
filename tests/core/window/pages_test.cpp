/*
 * Builds each settings page as a plain widget tree and checks the tree, so no real window is
 * needed. A case makes a WindowState, passes it to build together with the page, the typed input
 * and the services of the build, then looks up widgets by id with get or find_widget. The checks
 * here concern what pages have in common: unique ids, the side list, the status line, the notice
 * and the action on focus. Two small tests at the end cover size wording and filling typed text
 * into a command.
 */
#include "core/window/pages.h"

#include <gtest/gtest.h>

#include <set>

#include "support/page_trees.h"
#include "support/window_samples.h"

namespace orlato::window {
namespace {

using namespace test_pages;

// The id, notice and focus tests loop over this list. A page left out of it is skipped by them
// without a failure, so a new page has to be added here too.
const std::vector<SettingsPage> k_built_pages = {
    SettingsPage::Settings, SettingsPage::Shortcuts, SettingsPage::Models,  SettingsPage::AddModel, SettingsPage::Google,
    SettingsPage::Pro,      SettingsPage::Words,     SettingsPage::Cleanup,  SettingsPage::Advanced,
    SettingsPage::About,    SettingsPage::Welcome,   SettingsPage::WelcomePro, SettingsPage::WelcomeLocal,
    SettingsPage::Update,
};

// Walks the tree depth first, parent before children, and appends to out without clearing it.
// Widgets with an empty id are skipped, as they would otherwise count as duplicates of each other.
void collect_ids(const Widget& w, std::vector<std::string>& out) {
    if (!w.id.empty()) out.push_back(w.id);
    for (const Widget& child : w.children) collect_ids(child, out);
}

// A screen reader finds a control by its id; two with one id hide one of them.
TEST(SettingsPages, AccessibleIdsAreUniqueOnEveryPage) {
    std::vector<WindowState> states = test::states_with_every_alternative();
    states.push_back(test::full_window_state(12, 20, 8));
    states.push_back(bare_state());
    PageInput try_out;
    try_out.step = PageStep::TryOut;
    // Adds eight states, four steps times two services, since the Google page may build other
    // controls at each step. Each state starts from a new bare_state, so nothing carries over from
    // the one before.
    for (std::uint32_t step = 0; step < 4; ++step)
        for (std::uint32_t service = 0; service < 2; ++service) {
            WindowState flow = bare_state();
            flow.google.step = step;
            flow.google.service = service;
            states.push_back(flow);
        }
    for (const WindowState& state : states)
        for (const PageServices& services : {k_none, k_all})
            for (const PageInput& input : {PageInput{}, try_out})
                for (SettingsPage page : k_built_pages) {
                    // The ids are gathered anew for each built tree: one id may appear on two
                    // pages, but not twice on one.
                    std::vector<std::string> ids;
                    collect_ids(build(page, state, input, services), ids);
                    std::set<std::string> seen;
                    // insert gives false in second when the id is already in the set, which is how
                    // a duplicate shows up, named together with its page.
                    for (const std::string& id : ids) EXPECT_TRUE(seen.insert(id).second) << page_name(page) << ": " << id;
                }
}

TEST(SettingsPages, SideListHoldsTheEntriesInOrderWithProOnlyWhenBuilt) {
    const WindowState state = bare_state();
    const struct {
        PageServices services;
        std::vector<std::string> entries;
    } cases[] = {
        {k_none, {"General", "Shortcuts", "Models", "Words", "Cleanup", "Advanced", "About"}},
        {k_all, {"General", "Shortcuts", "Models", "Words", "Cleanup", "Orlato Pro", "Advanced", "About"}},
    };
    for (const auto& c : cases) {
        // Add a model is built because it has no entry of its own in the side list, so the test
        // can tell the marked entry apart from the page being shown.
        const Widget page = build(SettingsPage::AddModel, state, {}, c.services);
        const Widget& list = get(page, "navigation");
        EXPECT_EQ(labels(list.children), c.entries);
        // Add a model belongs to Models, so Models stays marked.
        EXPECT_TRUE(get(page, "nav-models").selected);
        EXPECT_FALSE(get(page, "nav-general").selected);
        EXPECT_EQ(get(page, "nav-words").actions, std::vector<WidgetAction>{ShowPage{SettingsPage::Words}});
    }
    for (SettingsPage page :
         {SettingsPage::Welcome, SettingsPage::WelcomePro, SettingsPage::WelcomeLocal, SettingsPage::Update})
        EXPECT_EQ(find_widget(build(page, state), "navigation"), nullptr) << page_name(page);
}

TEST(SettingsPages, StatusLineSaysWhatDictationDoesAndWhereTheModelRuns) {
    // The label depends on listening and on whether there is a model, the text on where the model
    // runs. With no model the label says so and the place stays empty.
    const struct {
        bool listening;
        std::optional<std::string> model;
        RunsOn runs_on;
        std::string status;
        std::string place;
    } cases[] = {
        {true, "Base", RunsOnPlace::Processor, "Listening", "Runs on the processor"},
        {false, "Base", RunsOnPlace::Online, "Ready", "Runs online"},
        {false, std::nullopt, RunsOnPlace::Nowhere, "No speech model yet", ""},
        {false, "Large", RunsOnGraphicsCard{"Radeon RX 6600"}, "Ready", "Runs on Radeon RX 6600"},
        {true, "Pro", RunsOnStandIn{"Whisper Base"}, "Listening", "Out of reach, using Whisper Base"},
    };
    for (const auto& c : cases) {
        WindowState state = bare_state();
        state.status = {c.listening, c.model, c.runs_on};
        const Widget page = build(SettingsPage::Shortcuts, state);
        const Widget& line = get(page, "status");
        EXPECT_EQ(line.label, c.status);
        EXPECT_EQ(line.text, c.place);
    }
}

TEST(SettingsPages, NoticeShowsAtTheHeadOfItsOwnPageOnly) {
    for (SettingsPage owner : k_built_pages) {
        WindowState state = bare_state();
        // The notice names its page by the text from page_show_name, not by the enum value, so
        // that text is what ties a notice to its page.
        state.notice = WindowNotice{NoticeTone::Error, "F8 is used by another program.", std::string(page_show_name(owner))};
        for (SettingsPage page : k_built_pages) {
            const Widget built = build(page, state);
            const Widget* notice = find_widget(built, "notice");
            // These five pages have no place for a notice, so even one addressed to them must not
            // appear there.
            const bool has_place = page != SettingsPage::Google && page != SettingsPage::Welcome && page != SettingsPage::WelcomePro &&
                                   page != SettingsPage::WelcomeLocal && page != SettingsPage::Update;
            if (page != owner || !has_place) {
                EXPECT_EQ(notice, nullptr) << page_name(page) << " shows the notice of " << page_name(owner);
                continue;
            }
            // Stops the test here on a missing notice, because the pointer is read below.
            ASSERT_NE(notice, nullptr) << page_name(page);
            // The head of the page: right after the side list and the status.
            EXPECT_EQ(&built.children[2], notice);
            EXPECT_EQ(notice->tone, NoticeTone::Error);
            EXPECT_EQ(notice->label, "F8 is used by another program.");
            EXPECT_EQ(first_command(get(built, "notice-dismiss")), (WindowCommand{CommandWord::DismissNotice, Value{}}));
        }
    }
}

TEST(SettingsPages, WindowsOpeningOnAnAccountPageAskForTheAccount) {
    const WindowState state = bare_state();
    for (SettingsPage page : k_built_pages) {
        const bool account = page == SettingsPage::Pro || page == SettingsPage::Welcome || page == SettingsPage::WelcomePro;
        // WelcomeLocal is the welcome page that does not ask, since it is not among the account
        // pages. The others expect an empty action list.
        EXPECT_EQ(build(page, state).on_focus,
                  account ? std::vector<WidgetAction>{command(CommandWord::ProShown)} : std::vector<WidgetAction>{})
            << page_name(page);
    }
}

TEST(SettingsPages, SizesUseTheirUnits) {
    // Units step by 1000, and one byte already counts as 1 KB. 147'951'465 bytes are 147.95 MB and
    // round to 148 MB. 999.96 GB would round to 1000.0 GB, so it moves up to 1.0 TB. The last row
    // is the largest 64-bit value and stays in TB, the highest unit used here.
    const struct {
        std::uint64_t bytes;
        std::string text;
    } cases[] = {
        {0, "0 KB"}, {1, "1 KB"}, {999'499, "999 KB"}, {147'951'465, "148 MB"}, {3'221'225'472ull, "3.2 GB"},
        {999'960'000'000ull, "1.0 TB"}, {18'446'744'073'709'551'615ull, "18446744.1 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(SettingsPages, TextCommandPutsTheTypedTextInItsSlot) {
    // with replaces only the text: the word stays, and so does the index, here 3, where the value
    // is an IndexedText.
    const struct {
        WindowCommand pattern;
        WindowCommand filled;
    } cases[] = {
        {set(SettingWord::SearchUrl, std::string{}), set(SettingWord::SearchUrl, std::string("typed"))},
        {set(SettingWord::ActionName, IndexedText{3, {}}), set(SettingWord::ActionName, IndexedText{3, "typed"})},
        {google(GoogleWord::Project, std::string{}), google(GoogleWord::Project, std::string("typed"))},
        {command(CommandWord::FindModel, std::string{}), command(CommandWord::FindModel, std::string("typed"))},
    };
    for (const auto& c : cases) EXPECT_EQ(TextCommand{c.pattern}.with("typed"), c.filled);
}

}  // namespace
}  // namespace orlato::window

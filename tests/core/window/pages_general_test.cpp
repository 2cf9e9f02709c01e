/*
 * Builds the General and Shortcuts pages from a window state and inspects the resulting widget
 * tree, without drawing anything. Widgets are looked up by id, and a case compares what they show
 * and the command they would send to the host. State goes in through build and changes come out
 * only as commands, so a case that needs another state edits it and builds the page again.
 */
#include <gtest/gtest.h>

#include "support/page_trees.h"
#include "support/window_samples.h"

namespace orlato::window {
namespace {

using namespace test_pages;

TEST(GeneralPage, RowsComeInOrderAndTheHeadingOnlyWithoutAModel) {
    WindowState state = test::full_window_state(2, 1, 1);
    Widget page = build(SettingsPage::Settings, state);
    // After the side list and the status line.
    const std::vector<Widget> rows(page.children.begin() + 2, page.children.end());
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Microphone", "Languages", "Sounds", "Stop after silence",
                                                      "Startup", "Dictation"}));
    // Without a model the heading takes index 2, the first place after the side list and the
    // status line, and so comes before the rows checked above.
    state.status.model.reset();
    page = build(SettingsPage::Settings, state);
    EXPECT_EQ(page.children[2].kind, WidgetKind::Heading);
    EXPECT_EQ(page.children[2].label, "Choose a speech model to start dictating");
}

TEST(GeneralPage, SwitchesSendTheirSettingBothWays) {
    const WindowState state = test::full_window_state(2, 1, 1);
    const Widget page = build(SettingsPage::Settings, state);
    const struct {
        std::string id;
        SettingWord setting;
        bool on;
    } cases[] = {
        {"ready-sound", SettingWord::ReadySound, true},  {"stop-sound", SettingWord::StopSound, false},
        {"autostart", SettingWord::Autostart, true},     {"live-typing", SettingWord::LiveTyping, true},
        {"keep-window", SettingWord::KeepWindow, false},
    };
    for (const auto& c : cases) {
        const Widget& w = get(page, c.id);
        EXPECT_EQ(w.kind, WidgetKind::Switch) << c.id;
        EXPECT_EQ(w.on, c.on) << c.id;
        // A switch carries a command for each direction with the value spelled out, whatever its
        // present position. Sending the same command twice therefore asks for the same value and
        // does not flip it back.
        EXPECT_EQ(w.on_command, set(c.setting, true)) << c.id;
        EXPECT_EQ(w.off_command, set(c.setting, false)) << c.id;
    }
}

TEST(GeneralPage, SoundsSummaryFollowsTheTwoSwitches) {
    // The four combinations of two switches, so a summary that looked at only one of them would
    // fail in at least one case.
    const struct {
        bool start, stop;
        std::string summary;
    } cases[] = {{false, false, "Off"}, {true, false, "Start"}, {false, true, "Stop"}, {true, true, "Start and stop"}};
    for (const auto& c : cases) {
        WindowState state = bare_state();
        state.settings.ready_sound = c.start;
        state.settings.stop_sound = c.stop;
        EXPECT_EQ(get(build(SettingsPage::Settings, state), "sounds").text, c.summary);
    }
}

TEST(GeneralPage, MicrophoneChoiceSendsDeviceIdsAndKeepsAnUnpluggedOne) {
    WindowState state = test::full_window_state(2, 1, 1);
    const Widget page = build(SettingsPage::Settings, state);
    const Widget& mic = get(page, "microphone");
    // The system default comes first and the two sample devices after it, so chosen counts the
    // default as index 0 and the first device as 1.
    ASSERT_EQ(mic.options.size(), 3u);
    EXPECT_EQ(mic.options[0].label, "Default (system)");
    // The default is sent as an empty device id, while a real device is sent by its id and not by
    // its label.
    EXPECT_EQ(mic.options[0].command, set(SettingWord::Microphone, std::string{}));
    EXPECT_EQ(mic.options[2].command, set(SettingWord::Microphone, std::string("{0.0.1.00000000}.{9a1b}")));
    EXPECT_EQ(mic.chosen, 1u);

    // This id matches no listed device. The page adds a fourth option for it at index 3 and keeps
    // it chosen, so that opening the page does not quietly show another microphone as the user's
    // choice.
    state.settings.microphone = "{gone}";
    const Widget unplugged = build(SettingsPage::Settings, state, {}, k_none, k_linux_words);
    const Widget& away = get(unplugged, "microphone");
    ASSERT_EQ(away.options.size(), 4u);
    EXPECT_EQ(away.chosen, 3u);
    EXPECT_EQ(away.options[3].label, "Not connected");
    EXPECT_EQ(get(unplugged, "microphone-row").description,
              "The microphone you chose is not connected. Orlato uses the system default until it is back.");
}

TEST(GeneralPage, LanguagesAreListedAddedRemovedAndSearched) {
    WindowState state = bare_state();
    // The setting is one string of language tags with spaces between them, and its order matters
    // to the commands checked below.
    state.settings.languages = "en-US de-DE";
    state.system_languages = {"en-US", "fr-FR"};
    PageInput input;
    Widget page = build(SettingsPage::Settings, state, input);
    const Widget& languages = get(page, "languages");
    EXPECT_NE(languages.text.find(", "), std::string::npos) << languages.text;
    // Removing sends the whole list that remains, not the tag to take out: "en-US de-DE" without
    // de-DE gives "en-US".
    EXPECT_EQ(first_command(get(page, "language-remove-de-DE")), set(SettingWord::Languages, std::string("en-US")));
    // A system language not chosen yet is offered first, and adds to the end.
    const Widget& system = get(page, "languages-system");
    // Of the two system languages, en-US is already chosen, so only fr-FR is left to offer.
    ASSERT_EQ(system.children.size(), 1u);
    EXPECT_EQ(first_command(system.children[0]), set(SettingWord::Languages, std::string("en-US de-DE fr-FR")));
    // A language already chosen is not offered again among those to add, which keeps it from being
    // listed twice.
    EXPECT_EQ(find_widget(page, "language-en-US"), nullptr);

    input.language_search = "FRAN";
    // Assigning a new tree to page means that references taken from the old one can no longer be
    // relied on, so widgets are looked up again after each build.
    page = build(SettingsPage::Settings, state, input);
    // The tag fr-FR does not contain the typed letters, so the search has to look at names as
    // well, and it takes capitals and parts of a name.
    EXPECT_NE(find_widget(page, "language-system-fr-FR"), nullptr);
    EXPECT_FALSE(shows(page, "No language by that name"));
    input.language_search = "klingon";
    page = build(SettingsPage::Settings, state, input);
    EXPECT_TRUE(shows(page, "No language by that name"));
    // The typed search comes back in the field, so a rebuild of the page does not wipe what the
    // user wrote.
    EXPECT_EQ(get(page, "language-search").text, "klingon");
}

TEST(GeneralPage, StopAfterSilenceOffersItsMinutesAndKeepsAnOddOne) {
    WindowState state = bare_state();
    // Seven minutes is not among the five standard choices. It is added after them at index 5 and
    // chosen, so a value set elsewhere is shown as it is and not rounded to a neighbour.
    state.settings.stop_after_minutes = 7;
    const Widget page = build(SettingsPage::Settings, state);
    const Widget& silence = get(page, "stop-after-silence");
    std::vector<std::string> texts;
    for (const ChoiceOption& o : silence.options) texts.push_back(o.label);
    EXPECT_EQ(texts, (std::vector<std::string>{"1 minute", "5 minutes", "15 minutes", "30 minutes", "1 hour",
                                               "7 minutes"}));
    EXPECT_EQ(silence.chosen, 5u);
    // The label says 1 hour, but the command counts in minutes and sends 60.
    EXPECT_EQ(silence.options[4].command, set(SettingWord::StopAfterSilence, 60u));
}

TEST(GeneralPage, SystemWordsNameTheSystem) {
    const WindowState state = bare_state();
    // The id stays the same on both systems; only the words passed to build change the label.
    EXPECT_EQ(get(build(SettingsPage::Settings, state, {}, k_none, k_windows_words), "autostart").label,
              "Start with Windows");
    EXPECT_EQ(get(build(SettingsPage::Settings, state, {}, k_none, k_linux_words), "autostart").label,
              "Start when you sign in");
}

TEST(ShortcutsPage, KeyFieldsCaptureAndSendTheNewKey) {
    WindowState state = test::full_window_state(2, 1, 1);
    const Widget page = build(SettingsPage::Shortcuts, state);
    const struct {
        std::string id;
        SettingWord setting;
        std::string shown;
    } cases[] = {
        {"hotkey", SettingWord::Hotkey, "Ctrl+Alt+Space"},   {"hotkey-enter", SettingWord::HotkeyEnter, "Ctrl+Alt+Enter"},
        {"hotkey-search", SettingWord::HotkeySearch, "F8"}, {"hotkey-memo", SettingWord::HotkeyMemo, ""},
        {"hotkey-command", SettingWord::HotkeyCommand, ""},
    };
    for (const auto& c : cases) {
        const Widget& key = get(page, c.id);
        EXPECT_EQ(key.kind, WidgetKind::KeyField) << c.id;
        EXPECT_EQ(key.text, c.shown) << c.id;
        EXPECT_EQ(key.placeholder, "Not set") << c.id;
        // Asserted, not merely expected, because the next line dereferences commit.
        ASSERT_TRUE(key.commit) << c.id;
        // The commit is a template: with() puts the captured key into the command for this field's
        // own setting.
        EXPECT_EQ(key.commit->with("Ctrl+F9"), set(c.setting, std::string("Ctrl+F9"))) << c.id;
        // Focus and blur send opposite values, so the host learns both when a key is being
        // captured and when that ends. Dropping the blur action would leave it told that capturing
        // still goes on.
        EXPECT_EQ(key.on_focus, std::vector<WidgetAction>{command(CommandWord::CapturingHotkey, true)});
        EXPECT_EQ(key.on_blur, std::vector<WidgetAction>{command(CommandWord::CapturingHotkey, false)});
    }
}

TEST(ShortcutsPage, SectionsComeInOrder) {
    const Widget page = build(SettingsPage::Shortcuts, bare_state());
    // The first two children are skipped for the same reason as on the General page.
    const std::vector<Widget> rows(page.children.begin() + 2, page.children.end());
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Dictation", "Web search", "Voice memos", "Edit by voice",
                                                      "Your actions"}));
}

TEST(ShortcutsPage, SearchWithNamesTheSiteOfTheAddress) {
    const struct {
        std::string url;
        std::string shown;
    } cases[] = {
        {"", "Google"},
        {"https://www.google.com/search?q=%s", "Google"},
        {"https://duckduckgo.com/?q=%s", "DuckDuckGo"},
        {"https://www.startpage.com/do/search?q=%s", "startpage.com"},
    };
    for (const auto& c : cases) {
        WindowState state = bare_state();
        state.settings.search_url = c.url;
        const Widget page = build(SettingsPage::Shortcuts, state);
        const Widget& with = get(page, "search-with");
        ASSERT_TRUE(with.chosen);
        EXPECT_EQ(with.options[*with.chosen].label, c.shown);
        // Choosing Google sends an empty address even when its full address is the one stored, so
        // that option has one form. Other sites send their address unchanged, with %s where the
        // search words go.
        EXPECT_EQ(with.options[*with.chosen].command, set(SettingWord::SearchUrl, c.url == "https://www.google.com/search?q=%s" ? std::string{} : c.url));
    }
}

TEST(ShortcutsPage, MemoFolderOffersTheDefaultOnlyWhenAnotherIsSet) {
    WindowState state = bare_state();
    Widget page = build(SettingsPage::Shortcuts, state);
    EXPECT_EQ(get(page, "memo-dir").text, "The default folder");
    EXPECT_EQ(find_widget(page, "memo-dir-default"), nullptr);
    state.settings.memo_dir = "/home/ana/Memos";
    page = build(SettingsPage::Shortcuts, state);
    EXPECT_EQ(get(page, "memo-dir").text, "/home/ana/Memos");
    // Going back to the default sends an empty path, and the button for it exists only while a
    // folder is set.
    EXPECT_EQ(first_command(get(page, "memo-dir-default")), set(SettingWord::MemoDir, std::string{}));
    EXPECT_EQ(first_command(get(page, "memo-dir-browse")), command(CommandWord::BrowseMemoDir));
}

TEST(ShortcutsPage, ActionFieldsCarryTheirNumber) {
    // The last argument gives the number of actions, here three, so indices 0 to 2 are valid
    // below.
    WindowState state = test::full_window_state(2, 1, 3);
    state.settings.actions[2].timeout = 45;
    const Widget page = build(SettingsPage::Shortcuts, state);
    // Each command carries the action's index from 0, which matches the number at the end of the
    // widget's id. If ids and indices drifted apart, an edit would land on another action.
    EXPECT_EQ(get(page, "action-name-2").commit->with("Notes"), set(SettingWord::ActionName, IndexedText{2, "Notes"}));
    EXPECT_EQ(get(page, "action-program-1").commit->with("sh"), set(SettingWord::ActionProgram, IndexedText{1, "sh"}));
    EXPECT_EQ(get(page, "action-key-2").commit->with("F4"), set(SettingWord::ActionHotkey, IndexedText{2, "F4"}));
    EXPECT_EQ(get(page, "action-key-0").placeholder, "No key");
    const Widget& then = get(page, "action-then-1");
    EXPECT_EQ(then.chosen, 1u);
    // The pair is the action first and the option's value second: action 1, value 2.
    EXPECT_EQ(then.options[2].command, set(SettingWord::ActionThen, IndexedNumber{1, 2}));
    const Widget& limit = get(page, "action-timeout-0");
    EXPECT_EQ(limit.options[2].label, "1 minute");
    EXPECT_EQ(limit.options[4].command, set(SettingWord::ActionTimeout, IndexedNumber{0, 0}));
    EXPECT_EQ(limit.chosen, 1u);  // 30 seconds
    // As with the silence minutes, 45 seconds is not a standard choice and is added at the end.
    EXPECT_EQ(get(page, "action-timeout-2").options.back().label, "45 seconds");
    EXPECT_EQ(first_command(get(page, "action-1")), command(CommandWord::TestAction, 1u));
    const Widget& remove = get(page, "action-remove-2");
    // The action's name here is "Add to my notes 2", so the label tells apart remove buttons that
    // would otherwise read the same.
    EXPECT_EQ(remove.label, "Remove Add to my notes 2");
    EXPECT_EQ(first_command(remove), set(SettingWord::RemoveAction, 2u));
}

TEST(ShortcutsPage, EightActionsLeaveNoRoomForAnother) {
    // The two counts on either side of the limit: with 7 there is room for one more, with 8 there
    // is none.
    for (std::size_t count : {7u, 8u}) {
        const Widget page = build(SettingsPage::Shortcuts, test::full_window_state(2, 1, count));
        const Widget& add = get(page, "action-add");
        EXPECT_EQ(add.enabled, count < 8) << count;
        EXPECT_EQ(shows(page, "There is no room for more. Remove one to add another."), count == 8) << count;
        // The button keeps its command at the limit, so enabled alone is what stops a ninth action
        // on this page.
        EXPECT_EQ(first_command(add), set(SettingWord::AddAction, {}));
    }
}

}  // namespace
}  // namespace orlato::window

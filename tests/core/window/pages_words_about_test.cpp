/*
 * Checks the single pages of the settings window by the words they show and the commands their
 * controls carry. Each case fills a WindowState, builds the page as a widget tree and reads
 * labels, options and actions from it; nothing is clicked or sent. A built tree does not follow
 * later changes to the state, so tests build again after changing it. Where a control depends on
 * what the build offers, k_none and k_all give the two ends.
 */
#include <gtest/gtest.h>

#include "support/page_trees.h"
#include "support/window_samples.h"

namespace orlato::window {
namespace {

using namespace test_pages;

// The page is built twice, first with nothing typed and then with all four text slots filled, to
// show that the input alone enables the add buttons and fills their commands.
TEST(WordsPage, AddButtonsSendWhatWasTypedAndEntriesRemoveThemselves) {
    WindowState state = bare_state();
    // The second word has no sounds-like text; its row must then have an empty description instead
    // of a bare "Sounds like".
    state.settings.dictionary = {{"Kubernetes", "cube netties"}, {"Orlato", ""}};
    state.settings.snippets = {{"my address", "221B Baker Street"}};
    PageInput input;
    Widget page = build(SettingsPage::Words, state, input);
    EXPECT_FALSE(get(page, "word-add").enabled);
    EXPECT_FALSE(get(page, "snippet-add").enabled);
    const Widget& words = get(page, "dictionary-words");
    ASSERT_EQ(words.children.size(), 2u);
    EXPECT_EQ(words.children[0].description, "Sounds like cube netties");
    EXPECT_EQ(words.children[1].description, "");
    EXPECT_EQ(get(page, "word-remove-1").label, "Remove Orlato");
    // The widget id counts rows from 0, but the command carries the word itself. Row 1 is Orlato,
    // so word-remove-1 sends "Orlato" and not 1, and snippets are removed by their trigger in the
    // same way.
    EXPECT_EQ(first_command(get(page, "word-remove-1")), set(SettingWord::RemoveWord, std::string("Orlato")));
    EXPECT_EQ(first_command(get(page, "snippet-remove-0")), set(SettingWord::RemoveSnippet, std::string("my address")));
    EXPECT_EQ(get(page, "spoken-formatting").on_command, set(SettingWord::SpokenFormatting, true));
    EXPECT_EQ(get(page, "formatting").label, "Spoken formatting");

    // Typed text lives in PageInput, outside the state and the widgets, so the page has to be
    // built again with it before the add commands hold it.
    input.word = "vinput";
    input.word_sounds_like = "vin put";
    input.snippet_trigger = "sig";
    input.snippet_text = "Ana";
    page = build(SettingsPage::Words, state, input);
    // The slot tells which PageInput field the text box edits. A wrong slot would put the typed
    // text into another field.
    EXPECT_EQ(get(page, "word").input, InputSlot::Word);
    EXPECT_EQ(get(page, "word-sounds-like").text, "vin put");
    // The order inside TextPair matters: the word comes first and its sounds-like second, and for
    // a snippet the trigger comes before the text.
    EXPECT_EQ(first_command(get(page, "word-add")), set(SettingWord::AddWord, TextPair{"vinput", "vin put"}));
    EXPECT_EQ(first_command(get(page, "snippet-add")), set(SettingWord::AddSnippet, TextPair{"sig", "Ana"}));
}

TEST(CleanupPage, ChoicesSendTheStyleAndTheStandingIsWorded) {
    WindowState state = bare_state();
    // A choice is a position in the option list. The stored 3 must come out as chosen 3, and
    // option 1 of the cleanup choice below sends 1.
    state.settings.cleanup_enter = 3;
    Widget page = build(SettingsPage::Cleanup, state);
    const Widget& enter = get(page, "cleanup-enter");
    EXPECT_EQ(enter.chosen, 3u);
    EXPECT_EQ(enter.options[2].label, "Coding prompt");
    EXPECT_EQ(get(page, "cleanup").options[1].command, set(SettingWord::Cleanup, 1u));
    // The bare state has no command key, so the page points to where one is set instead of naming
    // a key.
    EXPECT_TRUE(shows(page, "No key set. Choose one on the Shortcuts page"));
    EXPECT_EQ(find_widget(page, "text-model-online"), nullptr);

    // While loading, a known percentage is shown; without one the first flag decides between the
    // plain wording and the one for the graphics card. When ready, the first flag says the
    // graphics card is used and the second that it was tried and failed. A failure shows its own
    // text unchanged.
    const struct {
        TextStanding standing;
        std::string text;
    } cases[] = {
        {StandingLoading{false, std::nullopt}, "Getting ready"},
        {StandingLoading{true, 40}, "Loading, 40%"},
        {StandingLoading{true, std::nullopt}, "Getting the graphics card ready. The first time takes a minute"},
        {StandingReady{false, false}, "Ready on the processor"},
        {StandingReady{false, true}, "Ready on the processor. The graphics card could not run it"},
        {StandingReady{true, false}, "Ready on the graphics card"},
        {Failure{"The text engine stopped."}, "The text engine stopped."},
    };
    for (const auto& c : cases) {
        // Only the standing changes between rounds, so a different label can come from nothing
        // else.
        state.rewrite.standing = c.standing;
        page = build(SettingsPage::Cleanup, state);
        EXPECT_EQ(get(page, "text-model").label, c.text);
    }
}

TEST(CleanupPage, TextModelsUseTheirOwnCommand) {
    WindowState state = bare_state();
    state.settings.hotkey_command = "Ctrl+Alt+E";
    state.rewrite.models = {model_of("qwen", ModelPlace::Missing, true, {}, true),
                            model_of("gemma", ModelPlace::Installed, true)};
    const Widget page = build(SettingsPage::Cleanup, state, {}, k_all);
    // Choosing a text model has its own command, UseTextModel, apart from the UseModel that the
    // Pro page sends for speech.
    EXPECT_EQ(first_command(get(page, "text-model-gemma-use")), command(CommandWord::UseTextModel, std::string("gemma")));
    // Downloading has no such split: a text model is fetched with the general InstallModel and
    // told apart by its id.
    EXPECT_EQ(first_command(get(page, "text-model-qwen-download")),
              command(CommandWord::InstallModel, std::string("qwen")));
    EXPECT_TRUE(shows(page, "The text model is not on this PC. Download it below, or choose another."));
    // The key from hotkey_command is put into the sentence as it is stored, in place of the "No
    // key set" text of the test above.
    EXPECT_TRUE(shows(page, "Select text, hold Ctrl+Alt+E and say what to change"));
    EXPECT_NE(find_widget(page, "text-model-online"), nullptr);
}

TEST(AdvancedPage, ShowsThePipeAndItsClients) {
    WindowState state = test::full_window_state(2, 1, 1);
    Widget page = build(SettingsPage::Advanced, state);
    EXPECT_EQ(get(page, "pipe-name").text, "\\\\.\\pipe\\orlato");
    // Copying is an action of the window itself. The list holds CopyText alone, so no command goes
    // out with it.
    EXPECT_EQ(get(page, "pipe-copy").actions, std::vector<WidgetAction>{CopyText{"\\\\.\\pipe\\orlato"}});
    EXPECT_EQ(get(page, "api-clients").children.size(), 2u);
    // A switch carries a command for each direction; this one is sent when it is turned off.
    EXPECT_EQ(get(page, "api-transcript").off_command, set(SettingWord::ApiTranscript, false));
    // With the last client gone the page must say so in words rather than leave an empty list.
    state.api.clients.clear();
    page = build(SettingsPage::Advanced, state);
    EXPECT_TRUE(shows(page, "No programs connected"));
}

TEST(AboutPage, UpdateCheckIsWordedByItsState) {
    // In the failure row the heading stays general and the reason moves to the description. The
    // install column tells only whether the check allows installing; the services have their say
    // in the loop below.
    const struct {
        UpdateCheck check;
        std::string status;
        std::string description;
        bool install;
    } cases[] = {
        {UpdateCheckPlace::Unchecked, "Orlato has not checked for updates yet",
         "Look now to see whether a newer version is out", false},
        {UpdateCheckPlace::Checking, "Checking for updates", "", false},
        {UpdateCheckPlace::UpToDate, "Orlato is up to date", "Version 0.6.5 is the newest", false},
        {Failure{"No connection."}, "Could not check for updates", "No connection.", false},
        {UpdateCheckPlace::Available, "A newer version is available", "Version 0.7.0 is available", true},
    };
    for (const auto& c : cases) {
        WindowState state = test::full_window_state(2, 1, 1);
        state.update.check = c.check;
        for (const PageServices& services : {k_none, k_all}) {
            const Widget page = build(SettingsPage::About, state, {}, services);
            const Widget& status = get(page, "update-status");
            EXPECT_EQ(status.label, c.status);
            EXPECT_EQ(status.description, c.description);
            // The button needs both a found update and a build that can install it. With k_none it
            // must be missing even when version 0.7.0 is available.
            EXPECT_EQ(find_widget(page, "update-install") != nullptr, c.install && services.install_update) << c.status;
            // The check button is off only while a check is running, so a failed check can be
            // repeated at once.
            EXPECT_EQ(get(page, "update-check").enabled, c.check != UpdateCheck{UpdateCheckPlace::Checking});
        }
    }
    WindowState state = test::full_window_state(2, 1, 1);
    EXPECT_EQ(get(build(SettingsPage::About, state), "update-status").text, "A 48 MB download");
    EXPECT_EQ(first_command(get(build(SettingsPage::About, state), "hub")), command(CommandWord::OpenHub));
    EXPECT_TRUE(shows(build(SettingsPage::About, state), "Open HAMBRA"));
    // The hub text follows hub_installed: with the hub present it offers to open it, without it
    // the page explains what it is.
    state.hub_installed = false;
    EXPECT_TRUE(shows(build(SettingsPage::About, state), "One place to install and update HAMBRA apps"));
}

TEST(UpdateWindow, EachStateHasItsHeadingAndButtons) {
    // The check picks the heading, and once an update is available the download picks the buttons.
    // Progress{0, 48} already counts as running and shows Cancel, while Installing has no buttons,
    // so it cannot be stopped from here. Unchecked reads "You are up to date" in this window,
    // unlike on the About page, which says that no check was made.
    const struct {
        UpdateCheck check;
        UpdateDownload download;
        std::string heading;
        std::vector<std::string> buttons;
    } cases[] = {
        {UpdateCheckPlace::Checking, DownloadPlace::Idle, "Looking for a newer version", {}},
        {UpdateCheckPlace::Unchecked, DownloadPlace::Idle, "You are up to date", {"Close"}},
        {UpdateCheckPlace::UpToDate, DownloadPlace::Idle, "You are up to date", {"Close"}},
        {Failure{"No connection."}, DownloadPlace::Idle, "Could not look for a newer version", {"Try again"}},
        {UpdateCheckPlace::Available, DownloadPlace::Idle, "Version 0.7.0 is available", {"Install update"}},
        {UpdateCheckPlace::Available, Progress{0, 48}, "Version 0.7.0 is available", {"Cancel"}},
        {UpdateCheckPlace::Available, DownloadPlace::Installing, "Installing", {}},
        {UpdateCheckPlace::Available, Failure{"The signature did not match."}, "Version 0.7.0 is available",
         {"Try again"}},
    };
    for (const auto& c : cases) {
        WindowState state = test::full_window_state(2, 1, 1);
        state.update.check = c.check;
        state.update.download = c.download;
        const Widget page = build(SettingsPage::Update, state, {}, k_all);
        // The heading is read from children[0], so an empty page has to end the test first.
        ASSERT_FALSE(page.children.empty());
        EXPECT_EQ(page.label, "Orlato update");
        EXPECT_EQ(page.children[0].label, c.heading);
        std::vector<std::string> buttons;
        // Looks only at the direct children of the page, in their order. A button moved into a
        // group would drop out of this list.
        for (const Widget& w : page.children)
            if (w.kind == WidgetKind::Button) buttons.push_back(w.label);
        EXPECT_EQ(buttons, c.buttons) << c.heading;
    }
    WindowState state = test::full_window_state(2, 1, 1);
    // Sets the download to idle so that the checks on the install button do not hang on what the
    // sample state holds.
    state.update.download = DownloadPlace::Idle;
    Widget page = build(SettingsPage::Update, state, {}, k_all);
    EXPECT_TRUE(shows(page, "You have version 0.6.5. Your settings and speech models are kept."));
    EXPECT_TRUE(shows(page, "Download size: 48 MB"));
    EXPECT_EQ(get(page, "update-notes").children.size(), 2u);
    EXPECT_EQ(find_widget(build(SettingsPage::Update, state, {}, k_none), "update-install"), nullptr);
    // A running download changes the text and offers update-cancel, which sends CancelUpdate.
    state.update.download = Progress{12, 48};
    page = build(SettingsPage::Update, state, {}, k_all);
    EXPECT_EQ(get(page, "update-text").label, "Downloading the update");
    EXPECT_EQ(first_command(get(page, "update-cancel")), command(CommandWord::CancelUpdate));
    // The reason is added after a fixed sentence. Trying again sends InstallUpdate, so it repeats
    // the install and not the check.
    state.update.download = Failure{"The signature did not match."};
    page = build(SettingsPage::Update, state, {}, k_all);
    EXPECT_EQ(get(page, "update-text").label, "The update was not installed. The signature did not match.");
    EXPECT_EQ(first_command(get(page, "update-again")), command(CommandWord::InstallUpdate));
}

TEST(ProPage, AccountPartFollowsTheSignIn) {
    // A sign-in without a code is still opening the browser; with one, the code and its copy
    // button appear. The time is worded by size: 1 gives "a minute", 4 "a few minutes" and 15 the
    // number itself. An empty texts or controls list means that nothing of that kind is checked in
    // the row.
    const struct {
        ProWho who;
        std::string code;
        std::uint32_t minutes;
        std::vector<std::string> texts;
        std::vector<std::string> controls;
    } cases[] = {
        {ProWho::SignedOut, "", 0, {}, {"pro-sign-in"}},
        {ProWho::SigningIn, "", 10,
         {"Opening your browser", "Sign in with Google there. Orlato signs in by itself when you are done."},
         {"pro-cancel"}},
        {ProWho::SigningIn, "WXYZ-1234", 1,
         {"Finish in your browser", "This code shows it is this PC signing in. It works for a minute"},
         {"pro-code", "pro-copy-code", "pro-cancel"}},
        {ProWho::SigningIn, "WXYZ-1234", 4, {"This code shows it is this PC signing in. It works for a few minutes"}, {}},
        {ProWho::SigningIn, "WXYZ-1234", 15, {"This code shows it is this PC signing in. It works for 15 minutes"}, {}},
        {ProWho::SignedIn, "", 0, {"Signed in", "Signed in with Google", "ana@example.com"}, {"pro-sign-out"}},
    };
    for (const auto& c : cases) {
        WindowState state = test::full_window_state(2, 1, 1);
        // The state keeps who as a plain number, so the enum value has to be cast.
        state.pro.who = static_cast<std::uint32_t>(c.who);
        state.pro.code = c.code;
        state.pro.code_minutes = c.minutes;
        // The account part appears on both pages and must read the same, so each row runs on the
        // two of them.
        for (SettingsPage at : {SettingsPage::Pro, SettingsPage::WelcomePro}) {
            const Widget page = build(at, state, {}, k_all);
            for (const std::string& text : c.texts) EXPECT_TRUE(shows(page, text)) << text;
            for (const std::string& id : c.controls) EXPECT_NE(find_widget(page, id), nullptr) << id;
        }
    }
    WindowState state = test::full_window_state(2, 1, 1);
    state.pro.who = static_cast<std::uint32_t>(ProWho::SigningIn);
    const Widget page = build(SettingsPage::Pro, state, {}, k_all);
    // The code is not set in this test, so it comes from the sample state. Like the pipe name it
    // is copied by the window, without a command.
    EXPECT_EQ(get(page, "pro-copy-code").actions, std::vector<WidgetAction>{CopyText{"WXYZ-1234"}});
    EXPECT_EQ(first_command(get(page, "pro-cancel")), command(CommandWord::ProCancel));
}

TEST(ProPage, SpeechModelRowOffersOrlatoProWhenAnotherIsUsed) {
    WindowState state = bare_state();
    state.models.list = {model_of("orlato-pro", ModelPlace::Online, false)};
    Widget page = build(SettingsPage::Pro, state, {}, k_all);
    EXPECT_EQ(get(page, "pro-speech-model").label, "Dictation uses another model");
    EXPECT_EQ(first_command(get(page, "pro-use")), command(CommandWord::UseModel, std::string("orlato-pro")));
    // Changes only the in_use mark of the same model and builds again, so the new label can come
    // from that mark alone.
    state.models.list[0].in_use = true;
    page = build(SettingsPage::Pro, state, {}, k_all);
    EXPECT_EQ(get(page, "pro-speech-model").label, "Dictation uses Orlato Pro");
    // The button stays as a disabled pro-in-use when there is nothing left to switch.
    EXPECT_FALSE(get(page, "pro-in-use").enabled);
}

TEST(WelcomePage, OffersOnlyTheWaysThisBuildCanSetUp) {
    const WindowState state = bare_state();
    const Widget without = build(SettingsPage::Welcome, state, {}, k_none);
    // The key in this sentence comes with the bare state; the rest is fixed text.
    EXPECT_TRUE(shows(without, "Hold Ctrl+Alt+Space and speak. Your words are typed wherever the cursor is, in any "
                               "program. First, choose what turns your speech into text."));
    EXPECT_EQ(find_widget(without, "welcome-pro"), nullptr);
    EXPECT_EQ(find_widget(without, "welcome-google"), nullptr);
    // Going on to the local page only changes the page. WelcomeDone is not sent yet, because the
    // setup goes on there.
    EXPECT_EQ(get(without, "welcome-local").actions, std::vector<WidgetAction>{ShowPage{SettingsPage::WelcomeLocal}});
    // The lists are compared in order: the welcome is marked done first, and then the window
    // leaves for the settings.
    EXPECT_EQ(get(without, "welcome-later").actions,
              (std::vector<WidgetAction>{command(CommandWord::WelcomeDone), ShowPage{SettingsPage::Settings}}));
    const Widget with = build(SettingsPage::Welcome, state, {}, k_all);
    EXPECT_EQ(get(with, "welcome-pro").actions, std::vector<WidgetAction>{ShowPage{SettingsPage::WelcomePro}});
    // Google setup leaves the welcome pages, so WelcomeDone is sent here as well, followed by
    // opening service 0 and then showing its page.
    EXPECT_EQ(get(with, "welcome-google").actions,
              (std::vector<WidgetAction>{command(CommandWord::WelcomeDone), google(GoogleWord::Open, 0u),
                                         ShowPage{SettingsPage::Google}}));
}

}  // namespace
}  // namespace orlato::window

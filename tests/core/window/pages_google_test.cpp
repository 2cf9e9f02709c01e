/*
 * Walks the four steps of setting up the user's own Google service, for a Gemini key and for a
 * Cloud project. A case puts the step and service into the google part of the state, builds the
 * page and checks its words and the commands it sends. The page does not change step by itself:
 * its buttons ask the host, and the page follows the state it is next built from.
 */
#include <gtest/gtest.h>

#include "support/page_trees.h"
#include "support/window_samples.h"

namespace orlato::window {
namespace {

using namespace test_pages;

// Starts from the bare state and sets only the step and the service, so a case adds just what it
// is about. The service is stored as a plain number, hence the cast; step counts from 0.
WindowState flow(std::uint32_t step, GoogleService service) {
    WindowState state = bare_state();
    state.google.step = step;
    state.google.service = static_cast<std::uint32_t>(service);
    return state;
}

TEST(GooglePage, StepsAreCountedAndMoveOnThroughTheHost) {
    const struct {
        std::uint32_t step;
        GoogleService service;
        std::string title;
    } cases[] = {
        {0, GoogleService::Gemini, "Use your own Google service"},
        {1, GoogleService::Gemini, "Get a Gemini API key"},
        {1, GoogleService::Cloud, "Prepare your Google Cloud project"},
        {2, GoogleService::Gemini, "Paste your key"},
        {2, GoogleService::Cloud, "Connect your project"},
        {3, GoogleService::Cloud, "Check"},
    };
    for (const auto& c : cases) {
        const Widget page = build(SettingsPage::Google, flow(c.step, c.service), {}, k_all);
        // The state counts from 0 and the label from 1, so step 2 reads "Step 3 of 4".
        EXPECT_EQ(get(page, "google-step").label, "Step " + std::to_string(c.step + 1) + " of 4");
        const std::vector<std::string> titles = labels(page.children);
        EXPECT_NE(std::ranges::find(titles, c.title), titles.end()) << c.title;
        // Leaving takes two actions in this order: the host is told to close the setup, then the
        // window shows the Models page.
        EXPECT_EQ(get(page, "back").actions,
                  (std::vector<WidgetAction>{google(GoogleWord::Close), ShowPage{SettingsPage::Models}}));
        // Steps 0 to 2 ask for the next number. Step 3 is the last, so it offers Finish in place
        // of Next.
        if (c.step < 3) {
            EXPECT_EQ(first_command(get(page, "google-next")), google(GoogleWord::Step, c.step + 1));
        } else {
            EXPECT_EQ(first_command(get(page, "google-finish")), google(GoogleWord::Finish));
        }
        EXPECT_EQ(find_widget(page, "notice"), nullptr);
    }
}

TEST(GooglePage, ServiceChoiceLeavesOutTheGeminiKeyWhenItCannotBeStored) {
    const WindowState state = flow(0, GoogleService::Gemini);
    Widget page = build(SettingsPage::Google, state, {}, k_all);
    // Open carries the service as a number, 0 for Gemini and 1 for Cloud, the same values that
    // flow stores.
    EXPECT_EQ(get(page, "google-service-gemini").actions,
              std::vector<WidgetAction>{google(GoogleWord::Open, 0u)});
    EXPECT_EQ(get(page, "google-service-cloud").actions, std::vector<WidgetAction>{google(GoogleWord::Open, 1u)});
    // A copy of the full set with one service switched off, so the missing option can only come
    // from gemini_key.
    PageServices no_key = k_all;
    no_key.gemini_key = false;
    page = build(SettingsPage::Google, state, {}, no_key);
    EXPECT_EQ(find_widget(page, "google-service-gemini"), nullptr);
}

TEST(GooglePage, GeminiKeyIsPastedOrReplaced) {
    WindowState state = flow(2, GoogleService::Gemini);
    Widget page = build(SettingsPage::Google, state, {}, k_all, k_linux_words);
    const Widget& key = get(page, "google-key");
    EXPECT_EQ(key.description, "Kept in the keyring, never in a file");
    EXPECT_EQ(key.commit->with("AIza"), google(GoogleWord::Key, std::string("AIza")));
    // The paste action names the id of the field to fill, so renaming google-key means changing it
    // here too.
    EXPECT_EQ(get(page, "google-paste").actions, std::vector<WidgetAction>{PasteInto{"google-key"}});
    state.gemini_key_stored = true;
    page = build(SettingsPage::Google, state, {}, k_all);
    // No words are passed to this build, and the text names the Windows store, so the Windows
    // words are the default.
    EXPECT_TRUE(shows(page, "Stored in Windows Credential Manager"));
    EXPECT_EQ(first_command(get(page, "google-replace")), google(GoogleWord::Replace));
    EXPECT_EQ(first_command(get(page, "google-remove-key")), google(GoogleWord::RemoveKey));
    // The key is still stored, yet the entry field returns while it is being replaced. The page
    // has to look at both flags, not only at gemini_key_stored.
    state.google.replacing = true;
    EXPECT_NE(find_widget(build(SettingsPage::Google, state, {}, k_all), "google-key"), nullptr);
}

TEST(GooglePage, CloudProjectRegionAndCredentials) {
    WindowState state = flow(2, GoogleService::Cloud);
    state.google.location = "europe-west3";
    state.google.project_id = "my-project-123";
    // A key file's account wins over a sign-in found on the PC: the first case has both and names
    // only the account. The sign-in counts only when there is no account.
    const struct {
        std::string account;
        bool sign_in;
        std::string text;
    } cases[] = {
        {"speech@my-project.iam.gserviceaccount.com", true,
         "The key of speech@my-project.iam.gserviceaccount.com, kept in Windows Credential Manager"},
        {"", true, "The Google sign-in on this PC, made with gcloud"},
        {"", false, "No Google sign-in on this PC yet. Choose a key file, or sign in with gcloud"},
    };
    for (const auto& c : cases) {
        state.google.account = c.account;
        state.google.sign_in_found = c.sign_in;
        const Widget page = build(SettingsPage::Google, state, {}, k_all);
        EXPECT_TRUE(shows(page, c.text)) << c.text;
        const Widget& region = get(page, "google-location");
        ASSERT_EQ(region.options.size(), 8u);
        // europe-west3 is the fourth of eight regions. The page finds the index from the stored
        // name, so reordering the list changes this number but not the setting.
        EXPECT_EQ(region.chosen, 3u);
        // The literal is split because a hex escape takes every hex digit after it, and the "a" of
        // "al" would be read as part of \xA9.
        EXPECT_EQ(region.options[4].label, "Montr\xC3\xA9" "al");
        EXPECT_EQ(region.options[0].command, google(GoogleWord::Location, std::string("eu")));
        EXPECT_EQ(get(page, "google-project").text, "my-project-123");
        EXPECT_EQ(first_command(get(page, "google-pick-key")), google(GoogleWord::PickKey));
    }
}

TEST(GooglePage, CheckOutcomesAreWordedForTheirService) {
    const struct {
        GoogleService service;
        GoogleOutcome outcome;
        std::string text;
    } cases[] = {
        {GoogleService::Cloud, GoogleOutcome::Accepted, "Google accepts the project and its credentials."},
        {GoogleService::Gemini, GoogleOutcome::Accepted, "Google accepts this key."},
        {GoogleService::Gemini, GoogleOutcome::AllowanceUsedUp,
         "Google accepts this, but the allowance is used up for now. Try again in a while, or raise the limit at "
         "Google."},
        {GoogleService::Gemini, GoogleOutcome::Unreachable,
         "Google could not be reached. Check your internet connection, then check again."},
        {GoogleService::Cloud, GoogleOutcome::Other, "Google did not give a clear answer.\n It said: 503 busy"},
    };
    for (const auto& c : cases) {
        WindowState state = flow(3, c.service);
        // The detail is set in every case, but only the Other outcome quotes it. The remaining
        // outcomes have wording of their own and leave "503 busy" out.
        state.google.check = {static_cast<std::uint32_t>(GooglePhase::Done), static_cast<std::uint32_t>(c.outcome),
                              "503 busy"};
        const Widget page = build(SettingsPage::Google, state, {}, k_all);
        EXPECT_EQ(get(page, "google-check-text").label, c.text);
        // A check that has run is not enough: Finish opens only when Google accepted.
        EXPECT_EQ(get(page, "google-finish").enabled, c.outcome == GoogleOutcome::Accepted);
    }
    WindowState state = flow(3, GoogleService::Cloud);
    // While a check is running, its button is disabled, so a second one cannot be started from
    // here.
    state.google.check.phase = static_cast<std::uint32_t>(GooglePhase::Checking);
    const Widget page = build(SettingsPage::Google, state, {}, k_all);
    EXPECT_EQ(get(page, "google-check-text").label, "Checking with Google");
    EXPECT_FALSE(get(page, "google-check-again").enabled);
}

TEST(GooglePage, ReadyNamesTheModelAndTheKey) {
    // The step is still 3. It is speech_ready that swaps the check for the closing message.
    WindowState state = flow(3, GoogleService::Gemini);
    state.google.speech_ready = true;
    state.google.model = "gemini-live";
    const Widget page = build(SettingsPage::Google, state, {}, k_all);
    EXPECT_TRUE(shows(page, "The Google model gemini-live is your speech model"));
    EXPECT_TRUE(shows(page, "Hold Ctrl+Alt+Space and speak to try it"));
    // Done leaves by the same two actions as Back, in the same order.
    EXPECT_EQ(get(page, "google-done").actions,
              (std::vector<WidgetAction>{google(GoogleWord::Close), ShowPage{SettingsPage::Models}}));
}

}  // namespace
}  // namespace orlato::window

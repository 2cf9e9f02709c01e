#include <gtest/gtest.h>

#include "core/host/start_gate.h"

namespace orlato {
namespace {

// Answers of the lookups, and how often each was asked.
struct Answers {
    bool key = true;
    bool model = true;
    bool text_model = true;
    bool text_pro = false;
    bool signed_in = false;
    bool downloading = false;
    int key_asks = 0;
    int model_asks = 0;

    GateChecks checks() {
        return GateChecks{
            .gemini_key_stored = [this] { ++key_asks; return key; },
            .speech_model_installed = [this](const Settings&) { ++model_asks; return model; },
            .text_model_installed = [this](const Settings&) { return text_model; },
            .text_model_is_pro = [this](const Settings&) { return text_pro; },
            .signed_in = [this] { return signed_in; },
        };
    }
};

Settings with(Provider provider, std::string model) {
    Settings settings;
    settings.provider = provider;
    settings.model = std::move(model);
    settings.project_id = "my-project";
    return settings;
}

TEST(StartGate, RefusesWithTheFirstFailingCheck) {
    struct Case {
        const char* name;
        Settings settings;
        DictationMode mode;
        Answers answers;
        std::optional<Refusal> refusal;
    };
    Settings first_run = with(Provider::Local, "");
    first_run.first_run = true;
    Settings no_project = with(Provider::GoogleCloud, "default");
    no_project.project_id = "";
    const Case cases[] = {
        {"first run without a model", first_run, DictationMode::Type, {},
         Refusal{"Choose what turns your speech into text first.", SettingsPage::Welcome, true}},
        {"no model", with(Provider::Local, ""), DictationMode::TypeEnter, {},
         Refusal{"Choose a speech model to start dictating.", SettingsPage::Models, false}},
        {"a memo needs no model", with(Provider::Local, ""), DictationMode::Memo, {}, std::nullopt},
        {"no project", no_project, DictationMode::Type, {},
         Refusal{"Google Cloud Speech has no project yet. Set it up, or use another model.", SettingsPage::Models}},
        {"no gemini key", with(Provider::Gemini, "gemini"), DictationMode::Type, {.key = false},
         Refusal{"Google Gemini has no API key yet. Set it up, or use another model.", SettingsPage::Models}},
        {"model not here", with(Provider::Local, "sphinx-en"), DictationMode::Search, {.model = false},
         Refusal{"The chosen model is not on this PC. Download it, or use another model.", SettingsPage::Models}},
        {"model still downloading", with(Provider::Local, "sphinx-en"), DictationMode::Type,
         {.model = false, .downloading = true},
         Refusal{"The chosen model is still being downloaded.", SettingsPage::Models, true}},
        {"nobody signed in", with(Provider::OrlatoPro, "orlato-pro"), DictationMode::Type, {},
         Refusal{"Sign in to Orlato Pro to dictate with it, or use another model.", SettingsPage::Pro}},
        {"speech checks come before the text model", with(Provider::Local, "x"), DictationMode::Command,
         {.model = false, .text_model = false},
         Refusal{"The chosen model is not on this PC. Download it, or use another model.", SettingsPage::Models}},
        {"no text model for editing", with(Provider::Local, "x"), DictationMode::Command, {.text_model = false},
         Refusal{"The text model is not on this PC. Download it, or choose another.", SettingsPage::Cleanup}},
        {"text model only for editing", with(Provider::Local, "x"), DictationMode::Type, {.text_model = false},
         std::nullopt},
        {"the pro text model without a user", with(Provider::Local, "x"), DictationMode::Command, {.text_pro = true},
         Refusal{"Sign in to Orlato Pro to edit with its text model, or choose another.", SettingsPage::Cleanup}},
        {"everything in place", with(Provider::Gemini, "gemini"), DictationMode::Command, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        Answers answers = c.answers;
        StartGate gate(answers.checks());
        gate.set_downloading_check([&answers](const Settings&) { return answers.downloading; });
        EXPECT_EQ(gate.check(c.settings, c.mode), c.refusal) << c.name;
    }
}

TEST(StartGate, RemembersPassedLookupsUntilTheMarksAreCleared) {
    Answers answers;
    StartGate gate(answers.checks());
    const Settings local = with(Provider::Local, "sphinx-en");
    const Settings gemini = with(Provider::Gemini, "gemini");
    EXPECT_FALSE(gate.check(local, DictationMode::Type));
    EXPECT_FALSE(gate.check(gemini, DictationMode::Type));
    answers.model = false;
    answers.key = false;
    EXPECT_FALSE(gate.check(local, DictationMode::Type)) << "the mark skips the lookup";
    EXPECT_FALSE(gate.check(gemini, DictationMode::Type));
    EXPECT_EQ(answers.model_asks, 1);
    EXPECT_EQ(answers.key_asks, 1);
    gate.clear_marks();
    EXPECT_TRUE(gate.check(local, DictationMode::Type));
    EXPECT_TRUE(gate.check(gemini, DictationMode::Type));
}

TEST(StartGate, TheNoticeTitleSaysWhetherEditingWasRefused) {
    EXPECT_EQ(refusal_title({"m", SettingsPage::Cleanup}), "Orlato cannot edit yet");
    EXPECT_EQ(refusal_title({"m", SettingsPage::Models}), "Orlato cannot dictate yet");
    EXPECT_EQ(page_name(SettingsPage::WelcomeLocal), "welcome-local");
    EXPECT_EQ(page_name(SettingsPage::AddModel), "add-model");
}

}  // namespace
}  // namespace orlato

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
            .api_key_stored =
                [this](const SpeechProviderInfo&) {
                    ++key_asks;
                    return key;
                },
            .speech_model_installed =
                [this](const Settings&) {
                    ++model_asks;
                    return model;
                },
            .text_model_installed = [this](const Settings&) { return text_model; },
            .text_model_is_pro = [this](const Settings&) { return text_pro; },
            .signed_in = [this] { return signed_in; },
            .speech_model_languages = [](const Settings&) { return std::optional<std::string>(); },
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
        {"first run without a model",
         first_run,
         DictationMode::Type,
         {},
         Refusal{"Choose what turns your speech into text first.", SettingsPage::Welcome, true}},
        {"no model",
         with(Provider::Local, ""),
         DictationMode::TypeEnter,
         {},
         Refusal{"Choose a speech model to start dictating.", SettingsPage::Models, false}},
        {"a memo needs no model", with(Provider::Local, ""), DictationMode::Memo, {}, std::nullopt},
        {"no project",
         no_project,
         DictationMode::Type,
         {},
         Refusal{"Google Cloud Speech has no project yet. Set it up, or use another model.",
                 SettingsPage::Models}},
        {"no gemini key",
         with(Provider::Gemini, "gemini"),
         DictationMode::Type,
         {.key = false},
         Refusal{"Google Gemini has no API key yet. Set it up, or use another model.", SettingsPage::Models}},
        {"model not here",
         with(Provider::Local, "sphinx-en"),
         DictationMode::Search,
         {.model = false},
         Refusal{"The chosen model is not on this PC. Download it, or use another model.",
                 SettingsPage::Models}},
        {"model still downloading",
         with(Provider::Local, "sphinx-en"),
         DictationMode::Type,
         {.model = false, .downloading = true},
         Refusal{"The chosen model is still being downloaded.", SettingsPage::Models, true}},
        {"nobody signed in",
         with(Provider::OrlatoPro, "orlato-pro"),
         DictationMode::Type,
         {},
         Refusal{"Sign in to Orlato Pro to dictate with it, or use another model.", SettingsPage::Pro}},
        {"speech checks come before the text model",
         with(Provider::Local, "x"),
         DictationMode::Command,
         {.model = false, .text_model = false},
         Refusal{"The chosen model is not on this PC. Download it, or use another model.",
                 SettingsPage::Models}},
        {"no text model for editing",
         with(Provider::Local, "x"),
         DictationMode::Command,
         {.text_model = false},
         Refusal{"The text model is not on this PC. Download it, or choose another.", SettingsPage::Cleanup}},
        {"text model only for editing",
         with(Provider::Local, "x"),
         DictationMode::Type,
         {.text_model = false},
         std::nullopt},
        {"the pro text model without a user",
         with(Provider::Local, "x"),
         DictationMode::Command,
         {.text_pro = true},
         Refusal{"Sign in to Orlato Pro to edit with its text model, or choose another.",
                 SettingsPage::Cleanup}},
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

TEST(StartGate, RefusesBeforeRecordingWhenTheModelKnowsNoneOfTheLanguages) {
    // The language codes the lookup gives for each model, as the catalog has
    // them: English only, the 25 European languages of Parakeet, any.
    const auto codes = [](const Settings& settings) -> std::optional<std::string> {
        if (settings.model == "english-only") return "en";
        if (settings.model == "european")
            return "bg hr cs da nl en et fi fr de el hu it lv lt mt pl pt ro sk sl es sv ru uk";
        return std::nullopt;
    };
    struct Case {
        const char* name;
        Provider provider;
        std::string model;
        std::vector<std::string> languages;
        DictationMode mode;
        std::optional<Refusal> refusal;
    };
    const Case cases[] = {
        {"German for an English model",
         Provider::Local,
         "english-only",
         {"de-DE"},
         DictationMode::Type,
         Refusal{
             "This model does not know Deutsch. Choose another model, or change the languages under General.",
             SettingsPage::Models}},
        {"editing is spoken too",
         Provider::Local,
         "english-only",
         {"de-DE", "fr-CA"},
         DictationMode::Command,
         Refusal{"This model does not know Deutsch, Français (Canada). Choose another model, or change the "
                 "languages under General.",
                 SettingsPage::Models}},
        {"English", Provider::Local, "english-only", {"en-US"}, DictationMode::Type, std::nullopt},
        {"English in another region and case",
         Provider::Local,
         "english-only",
         {"EN_gb"},
         DictationMode::Type,
         std::nullopt},
        {"German and English",
         Provider::Local,
         "english-only",
         {"de-DE", "en-US"},
         DictationMode::Type,
         std::nullopt},
        {"no language chosen", Provider::Local, "english-only", {}, DictationMode::Type, std::nullopt},
        {"a memo is not transcribed",
         Provider::Local,
         "english-only",
         {"de-DE"},
         DictationMode::Memo,
         std::nullopt},
        {"German for a European model",
         Provider::Local,
         "european",
         {"de-DE"},
         DictationMode::Type,
         std::nullopt},
        {"Welsh for a European model",
         Provider::Local,
         "european",
         {"cy-GB"},
         DictationMode::Search,
         Refusal{
             "This model does not know Cymraeg. Choose another model, or change the languages under General.",
             SettingsPage::Models}},
        {"a model of any language",
         Provider::Local,
         "whisper-base",
         {"de-DE"},
         DictationMode::Type,
         std::nullopt},
        // Online providers know their own languages; the lookup is not asked.
        {"an online provider",
         Provider::Gemini,
         "english-only",
         {"de-DE"},
         DictationMode::Type,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        GateChecks checks = answers.checks();
        int asked = 0;
        checks.speech_model_languages = [&](const Settings& settings) {
            ++asked;
            return codes(settings);
        };
        StartGate gate(std::move(checks));
        Settings settings = with(c.provider, c.model);
        settings.languages = c.languages;
        EXPECT_EQ(gate.check(settings, c.mode), c.refusal);
        // The refusal stands on every press, not only on the first.
        EXPECT_EQ(gate.check(settings, c.mode), c.refusal);
        if (c.provider != Provider::Local) {
            EXPECT_EQ(asked, 0);
        }
    }
}

TEST(StartGate, TheCatalogSaysWhichLanguagesALocalModelKnows) {
    const GateChecks checks = system_gate_checks();
    EXPECT_EQ(checks.speech_model_languages(with(Provider::Local, "whisper-base")), std::nullopt);
    EXPECT_EQ(checks.speech_model_languages(with(Provider::Local, "no-such-model")), std::nullopt);
    const std::optional<std::string> parakeet =
        checks.speech_model_languages(with(Provider::Local, "Parakeet-TDT-0.6b-v3"));
    ASSERT_TRUE(parakeet);
    EXPECT_NE(parakeet->find("de"), std::string::npos);
}

TEST(StartGate, TheNoticeTitleSaysWhetherEditingWasRefused) {
    EXPECT_EQ(refusal_title({"m", SettingsPage::Cleanup}), "Orlato cannot edit yet");
    EXPECT_EQ(refusal_title({"m", SettingsPage::Models}), "Orlato cannot dictate yet");
    EXPECT_EQ(page_name(SettingsPage::WelcomeLocal), "welcome-local");
    EXPECT_EQ(page_name(SettingsPage::AddModel), "add-model");
}

}  // namespace
}  // namespace orlato

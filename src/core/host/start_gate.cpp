#include "core/host/start_gate.h"

#include <cstdlib>
#include <utility>

#include "core/languages.h"
#include "core/models/catalog.h"
#include "core/settings/speech_providers.h"

namespace orlato {
namespace {

Refusal refuse(std::string message, SettingsPage page, bool always_to_user = false) {
    return Refusal{std::move(message), page, always_to_user};
}

// Whether the model of these language codes knows one of the languages.
bool knows_any(const std::string& codes, const std::vector<std::string>& languages) {
    CatalogModel model;
    model.language_codes = codes;
    for (const std::string& tag : languages) {
        if (knows_language(model, tag)) return true;
    }
    return false;
}

}  // namespace

std::string unknown_languages_message(const std::vector<std::string>& languages) {
    std::string names;
    for (const std::string& tag : languages) {
        if (!names.empty()) names += ", ";
        names += language_display_name(tag);
    }
    return "This model does not know " + names +
           ". Choose another model, or change the languages under General.";
}

std::string_view refusal_title(const Refusal& refusal) {
    return refusal.page == SettingsPage::Cleanup ? k_cannot_edit_title : k_cannot_dictate_title;
}

GateChecks system_gate_checks() {
    GateChecks checks;
    checks.api_key_stored = [](const SpeechProviderInfo& provider) {
        const char* key = std::getenv(std::string(provider.key_variable).c_str());
        return key != nullptr && *key != '\0';
    };
    checks.speech_model_installed = [](const Settings& settings) {
        const auto entry = find_speech_model(settings.provider, settings.model);
        return entry && is_installed(*entry, settings.graphics_card);
    };
    checks.text_model_installed = [](const Settings& settings) {
        const auto entry = find_text_model(settings.text_model);
        return entry && !is_online(entry->provider) && is_installed(*entry, settings.graphics_card);
    };
    checks.text_model_is_pro = [](const Settings& settings) {
        const auto entry = find_text_model(settings.text_model);
        return entry && entry->provider == Provider::OrlatoPro;
    };
    checks.signed_in = [] { return false; };
    checks.speech_model_languages = [](const Settings& settings) -> std::optional<std::string> {
        const auto entry = find_speech_model(settings.provider, settings.model);
        if (!entry) return std::nullopt;
        return entry->language_codes;
    };
    return checks;
}

StartGate::StartGate(GateChecks checks) : m_checks(std::move(checks)) {}

void StartGate::clear_marks() {
    m_key_seen = false;
    m_model_seen = false;
}

std::optional<Refusal> StartGate::check(const Settings& settings, DictationMode mode) {
    // A voice memo records sound only; it needs no speech model.
    if (mode != DictationMode::Memo) {
        if (settings.model.empty()) {
            if (settings.first_run)
                return refuse("Choose what turns your speech into text first.", SettingsPage::Welcome, true);
            return refuse("Choose a speech model to start dictating.", SettingsPage::Models);
        }
        const SpeechProviderInfo& provider = speech_provider(settings.provider);
        const std::string name(provider.name);
        switch (provider.need) {
            case ProviderNeed::Project:
                if (!settings.project_id || settings.project_id->empty())
                    return refuse(name + " has no project yet. Set it up, or use another model.",
                                  provider.setup_page);
                break;
            case ProviderNeed::ApiKey:
                if (!m_key_seen && !m_checks.api_key_stored(provider))
                    return refuse(name + " has no API key yet. Set it up, or use another model.",
                                  provider.setup_page);
                m_key_seen = true;
                break;
            case ProviderNeed::InstalledModel:
                if (!m_model_seen && !m_checks.speech_model_installed(settings)) {
                    if (m_downloading && m_downloading(settings))
                        return refuse("The chosen model is still being downloaded.", provider.setup_page,
                                      true);
                    return refuse("The chosen model is not on this PC. Download it, or use another model.",
                                  provider.setup_page);
                }
                m_model_seen = true;
                // An English model given German speech refuses it only once
                // the user has spoken: say so before anything is recorded.
                if (m_checks.speech_model_languages && !settings.languages.empty()) {
                    const std::optional<std::string> codes = m_checks.speech_model_languages(settings);
                    if (codes && !knows_any(*codes, settings.languages))
                        return refuse(unknown_languages_message(settings.languages), provider.setup_page);
                }
                break;
            case ProviderNeed::SignIn:
                if (!m_checks.signed_in())
                    return refuse("Sign in to " + name + " to dictate with it, or use another model.",
                                  provider.setup_page);
                break;
        }
    }
    if (mode == DictationMode::Command) {
        if (m_checks.text_model_is_pro(settings)) {
            if (!m_checks.signed_in())
                return refuse("Sign in to Orlato Pro to edit with its text model, or choose another.",
                              SettingsPage::Cleanup);
        } else if (!m_checks.text_model_installed(settings)) {
            return refuse("The text model is not on this PC. Download it, or choose another.",
                          SettingsPage::Cleanup);
        }
    }
    return std::nullopt;
}

}  // namespace orlato

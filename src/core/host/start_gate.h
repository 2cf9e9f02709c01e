#pragma once
// The gate a dictation passes before it starts: whether the chosen speech
// provider can work at all (a model chosen, a project, a key, a model on this
// PC, a signed-in user), and for editing whether the text model can. A
// refusal carries the message for the user and the settings page where the
// user fixes it.
//
// Host thread only: the gate keeps the marks of lookups that passed, so the
// next starts skip them until the settings change.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/dictation_types.h"
#include "core/settings/settings.h"
#include "core/settings/settings_pages.h"
#include "core/settings/speech_providers.h"

namespace orlato {

struct Refusal {
    std::string message;
    SettingsPage page = SettingsPage::Models;
    // The message reaches the user even where the page already shows it.
    bool always_to_user = false;
    bool operator==(const Refusal&) const = default;
};

// The lookups the gate makes; the program gives the real ones
// (system_gate_checks), tests give answers.
struct GateChecks {
    // Whether the API key of a provider that needs one is stored.
    std::function<bool(const SpeechProviderInfo&)> api_key_stored;
    // Whether the chosen local speech model is on this PC.
    std::function<bool(const Settings&)> speech_model_installed;
    // Whether the text model is a local one on this PC.
    std::function<bool(const Settings&)> text_model_installed;
    // Whether the text model is the Orlato Pro one (it needs a signed-in user).
    std::function<bool(const Settings&)> text_model_is_pro;
    // Whether a user is signed in to Orlato Pro.
    std::function<bool()> signed_in;
    // The codes of the languages the chosen local speech model knows
    // (space-separated primary subtags, as the catalog has them); nothing
    // when it knows any language or is not in the catalog. Unset: any.
    std::function<std::optional<std::string>(const Settings&)> speech_model_languages;
};

// Lookups of this PC and this process: a key counts as stored while the
// provider's key_variable (GEMINI_API_KEY) is set (there is no credential store
// yet), models are looked up in the catalog, and nobody is signed in.
GateChecks system_gate_checks();

// The refusal of a local model that knows none of the chosen languages:
// recording would only end in the engine's refusal after the user spoke.
// The languages are named as the settings window lists them.
std::string unknown_languages_message(const std::vector<std::string>& languages);

// The texts of the notice shown for a refusal.
inline constexpr std::string_view k_cannot_dictate_title = "Orlato cannot dictate yet";
inline constexpr std::string_view k_cannot_edit_title = "Orlato cannot edit yet";
std::string_view refusal_title(const Refusal& refusal);

class StartGate {
public:
    explicit StartGate(GateChecks checks);

    // The first check that fails, in order; nothing when the start may go on.
    std::optional<Refusal> check(const Settings& settings, DictationMode mode);
    // The settings changed, or a dictation ended with a setup error.
    void clear_marks();
    // Whether the chosen local speech model is being downloaded now, from
    // the host's installs once they exist; unset: never.
    void set_downloading_check(std::function<bool(const Settings&)> downloading) {
        m_downloading = std::move(downloading);
    }

private:
    GateChecks m_checks;
    std::function<bool(const Settings&)> m_downloading;
    bool m_key_seen = false;
    bool m_model_seen = false;
};

}  // namespace orlato

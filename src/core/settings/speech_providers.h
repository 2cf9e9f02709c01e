#pragma once
// The speech providers, listed once: the word settings.ini stores, the name
// the user reads, whether audio leaves this PC, and what the user has to set
// up before a dictation can start. Everything that differs between providers
// outside their recognizers is read from this table, so that a new provider is
// one row here, one row in the recognizer registry (core/stt/recognizers.cpp)
// and its recognizer's own file. Pure data; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.h"
#include "core/settings/settings_pages.h"

namespace orlato {

// What the start gate checks before a dictation with the provider; each is
// worded with the provider's name.
enum class ProviderNeed : std::uint8_t {
    InstalledModel,  // the chosen model is on this PC (and knows the languages)
    Project,         // a cloud project id is set
    ApiKey,          // an API key is stored
    SignIn,          // the user is signed in to the maker's account
};

enum class Connection : std::uint8_t { ThisPc, Online };

struct SpeechProviderInfo {
    Provider provider;
    // The value of `provider` in settings.ini. Files on disk hold these
    // words, so a row's word never changes once released.
    std::string_view settings_word;
    // How the user reads the provider's name in messages.
    std::string_view name;
    Connection connection;
    ProviderNeed need;
    // The settings page where the user sets the provider up and fixes its
    // setup errors.
    SettingsPage setup_page;
    // The environment variable that can supply the API key (ProviderNeed::ApiKey);
    // empty for the others.
    std::string_view key_variable = {};
};

// In the enum's order, so a provider's row is found by its number.
inline constexpr std::array<SpeechProviderInfo, 4> k_speech_providers = {{
    {Provider::GoogleCloud, "google-cloud", "Google Cloud Speech", Connection::Online, ProviderNeed::Project,
     SettingsPage::Models},
    {Provider::Gemini, "gemini", "Google Gemini", Connection::Online, ProviderNeed::ApiKey,
     SettingsPage::Models, "GEMINI_API_KEY"},
    {Provider::Local, "local", "On this PC", Connection::ThisPc, ProviderNeed::InstalledModel,
     SettingsPage::Models},
    {Provider::OrlatoPro, "orlato-pro", "Orlato Pro", Connection::Online, ProviderNeed::SignIn,
     SettingsPage::Pro},
}};

constexpr bool speech_providers_in_enum_order() {
    for (std::size_t i = 0; i < k_speech_providers.size(); ++i)
        if (static_cast<std::size_t>(k_speech_providers[i].provider) != i) return false;
    return true;
}
static_assert(speech_providers_in_enum_order(), "k_speech_providers lists the providers in the enum's order");

// The row of a provider. A value outside the enum (only a cast can make one)
// reads as the first row, as the settings writer always did.
constexpr const SpeechProviderInfo& speech_provider(Provider provider) {
    const auto index = static_cast<std::size_t>(provider);
    return k_speech_providers[index < k_speech_providers.size() ? index : 0];
}

constexpr bool is_online(Provider provider) {
    return speech_provider(provider).connection == Connection::Online;
}

// The provider whose settings word is exactly `word` (case-sensitive).
constexpr std::optional<Provider> provider_from_word(std::string_view word) {
    for (const SpeechProviderInfo& row : k_speech_providers)
        if (row.settings_word == word) return row.provider;
    return std::nullopt;
}

// The settings words as a sentence lists them: "google-cloud, gemini, local
// or orlato-pro".
std::string provider_words_list();

}  // namespace orlato

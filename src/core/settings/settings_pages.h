#pragma once
// The pages of the settings window, and the separate update window, listed
// once: what the host opens for a refusal or a notice, the names the window
// process takes on the command line, and the names the host's "show" message
// switches an open window to. Pure data; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orlato {

enum class SettingsPage : std::uint8_t {
    Settings,
    Shortcuts,
    Models,
    AddModel,
    Google,
    Pro,
    Words,
    Cleanup,
    Advanced,
    About,
    Welcome,
    WelcomePro,
    WelcomeLocal,
    // Its own window, never switched to from a settings page.
    Update,
};

struct SettingsPageEntry {
    SettingsPage page;
    // The name of `ui <window>` and of the host's log when it shows the page.
    std::string_view name;
    // The name in the window's "show" message; empty for the update window,
    // which has no page to switch to.
    std::string_view show;
};

// In the enum's order, so a page's entry is found by its number.
inline constexpr std::array<SettingsPageEntry, 14> k_settings_pages = {{
    {SettingsPage::Settings, "settings", "general"},
    {SettingsPage::Shortcuts, "shortcuts", "shortcuts"},
    {SettingsPage::Models, "models", "models"},
    {SettingsPage::AddModel, "add-model", "add-model"},
    {SettingsPage::Google, "google", "google"},
    {SettingsPage::Pro, "pro", "pro"},
    {SettingsPage::Words, "words", "words"},
    {SettingsPage::Cleanup, "cleanup", "cleanup"},
    {SettingsPage::Advanced, "advanced", "advanced"},
    {SettingsPage::About, "about", "about"},
    {SettingsPage::Welcome, "welcome", "welcome"},
    {SettingsPage::WelcomePro, "welcome-pro", "welcome-pro"},
    {SettingsPage::WelcomeLocal, "welcome-local", "welcome-local"},
    {SettingsPage::Update, "update", ""},
}};

// "settings", "shortcuts", "models", ...
constexpr std::string_view page_name(SettingsPage page) {
    return k_settings_pages[static_cast<std::size_t>(page)].name;
}

// "general", ...; empty for the update window.
constexpr std::string_view page_show_name(SettingsPage page) {
    return k_settings_pages[static_cast<std::size_t>(page)].show;
}

// The first page's other name on the command line, its show name: `ui general`
// is `ui settings`.
inline constexpr std::string_view k_settings_page_other_name = page_show_name(SettingsPage::Settings);

}  // namespace orlato

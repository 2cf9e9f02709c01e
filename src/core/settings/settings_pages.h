#pragma once
// The pages of the settings window, listed once: what the host opens for a
// refusal or a notice, and the names the window process takes on the command
// line. Pure data; any thread.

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
};

struct SettingsPageEntry {
    SettingsPage page;
    // The name of `ui <window>` and of the host's log when it shows the page.
    std::string_view name;
};

// In the enum's order, so a page's entry is found by its number.
inline constexpr std::array<SettingsPageEntry, 13> k_settings_pages = {{
    {SettingsPage::Settings, "settings"},
    {SettingsPage::Shortcuts, "shortcuts"},
    {SettingsPage::Models, "models"},
    {SettingsPage::AddModel, "add-model"},
    {SettingsPage::Google, "google"},
    {SettingsPage::Pro, "pro"},
    {SettingsPage::Words, "words"},
    {SettingsPage::Cleanup, "cleanup"},
    {SettingsPage::Advanced, "advanced"},
    {SettingsPage::About, "about"},
    {SettingsPage::Welcome, "welcome"},
    {SettingsPage::WelcomePro, "welcome-pro"},
    {SettingsPage::WelcomeLocal, "welcome-local"},
}};

// "settings", "shortcuts", "models", ...
constexpr std::string_view page_name(SettingsPage page) {
    return k_settings_pages[static_cast<std::size_t>(page)].name;
}

// The first page's other name on the command line: `ui general` is `ui settings`.
inline constexpr std::string_view k_settings_page_other_name = "general";

}  // namespace orlato

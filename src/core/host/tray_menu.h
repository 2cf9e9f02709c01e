#pragma once
// The tray icon's tooltip and its menu as data: the texts, ids, order,
// conditions and marks. The platform shows what it is handed; the commands
// come back by id. Pure functions of the settings and the facts gathered by
// the host; any thread (the host calls them on its own).

#include <optional>
#include <string>
#include <vector>

#include "core/models/catalog.h"
#include "core/settings/settings.h"
#include "platform/audio_capture.h"
#include "platform/tray.h"

namespace orlato {

// The menu's command ids.
inline constexpr int k_menu_settings = 1;
inline constexpr int k_menu_autostart = 2;
inline constexpr int k_menu_quit = 3;
inline constexpr int k_menu_memos = 4;
inline constexpr int k_menu_update = 5;
inline constexpr int k_menu_check_updates = 6;
inline constexpr int k_menu_graphics_card = 7;
// The grayed lines that only inform: the state line and "No model downloaded yet".
inline constexpr int k_menu_info = 8;
inline constexpr int k_menu_download_models = 9;
inline constexpr int k_menu_hub = 10;
inline constexpr int k_menu_first_model = 100;
inline constexpr std::size_t k_menu_max_models = 100;
inline constexpr int k_menu_default_microphone = 200;
inline constexpr int k_menu_first_microphone = 201;

// The display name of the chosen speech model, or nothing when none is
// chosen (an id the catalog does not know is shown as it is).
std::optional<std::string> chosen_model_name(const Settings& settings, const std::vector<CatalogModel>& models);

// Two lines: the keys, and the chosen model.
std::string tray_tooltip(const Settings& settings, const std::vector<CatalogModel>& models);

// What the menu shows besides the settings.
struct MenuFacts {
    // A dictation runs (the press state is not None).
    bool dictating = false;
    // The speech models of this system (the first 100 are listed) and which
    // of them are installed.
    std::vector<CatalogModel> models;
    std::vector<bool> installed;
    bool graphics_adapter = false;
    // The capture devices; nothing when they could not be read.
    std::optional<std::vector<Microphone>> microphones;
    // Whether the sign-in start entry exists; nothing where this build cannot
    // manage it (the item is then left out).
    std::optional<bool> autostart;
    // A newer version that is known.
    std::optional<std::string> update_version;
    // Whether the hub is installed; nothing where this build cannot open or
    // get it (the item is then left out).
    std::optional<bool> hub_installed;
};

Menu tray_menu(const Settings& settings, const MenuFacts& facts);

}  // namespace orlato

#include "core/host/tray_menu.h"

#include <algorithm>

#include "base/text.h"
#include "core/hotkey.h"

namespace orlato {
namespace {

MenuItem plain(int id, std::string text) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    return item;
}

MenuItem grayed(int id, std::string text) {
    MenuItem item = plain(id, std::move(text));
    item.grayed = true;
    return item;
}

MenuItem marked(int id, std::string text, MenuMark mark, bool on) {
    MenuItem item = plain(id, std::move(text));
    item.mark = mark;
    item.marked = on;
    return item;
}

MenuItem separator() {
    MenuItem item;
    item.kind = MenuItemKind::Separator;
    return item;
}

MenuItem submenu(std::string text, std::vector<MenuItem> children) {
    MenuItem item;
    item.kind = MenuItemKind::Submenu;
    item.text = std::move(text);
    item.children = std::move(children);
    return item;
}

bool is_chosen(const Settings& settings, const CatalogModel& model) {
    return !settings.model.empty() && model.provider == settings.provider && equals_ascii_ci(model.id, settings.model);
}

MenuItem model_submenu(const Settings& settings, const MenuFacts& facts) {
    std::vector<MenuItem> items;
    const std::size_t count = std::min(facts.models.size(), k_menu_max_models);
    for (std::size_t n = 0; n < count; ++n) {
        const CatalogModel& model = facts.models[n];
        const bool chosen = is_chosen(settings, model);
        const bool installed = n < facts.installed.size() && facts.installed[n];
        if (!chosen && !installed) continue;
        items.push_back(marked(k_menu_first_model + static_cast<int>(n), model.name, MenuMark::Radio, chosen));
    }
    if (items.empty()) items.push_back(grayed(k_menu_info, "No model downloaded yet"));
    if (facts.graphics_adapter)
        items.push_back(marked(k_menu_graphics_card, "Use graphics card", MenuMark::Check, settings.graphics_card));
    items.push_back(separator());
    items.push_back(plain(k_menu_download_models, "Download models…"));
    return submenu("Model", std::move(items));
}

MenuItem microphone_submenu(const Settings& settings, const MenuFacts& facts) {
    std::vector<MenuItem> items;
    items.push_back(marked(k_menu_default_microphone, "System default", MenuMark::Radio, settings.microphone.empty()));
    if (facts.microphones && !facts.microphones->empty()) {
        items.push_back(separator());
        for (std::size_t n = 0; n < facts.microphones->size(); ++n) {
            const Microphone& device = (*facts.microphones)[n];
            items.push_back(marked(k_menu_first_microphone + static_cast<int>(n), device.name, MenuMark::Radio,
                                   !settings.microphone.empty() && device.id == settings.microphone));
        }
    }
    return submenu("Microphone", std::move(items));
}

}  // namespace

std::optional<std::string> chosen_model_name(const Settings& settings, const std::vector<CatalogModel>& models) {
    if (settings.model.empty()) return std::nullopt;
    for (const CatalogModel& model : models)
        if (is_chosen(settings, model)) return model.name;
    return settings.model;
}

std::string tray_tooltip(const Settings& settings, const std::vector<CatalogModel>& models) {
    std::string text = "Orlato: " + format_hotkey(settings.hotkey) + " to dictate";
    if (settings.hotkey_enter) text += ", " + format_hotkey(*settings.hotkey_enter) + " to dictate and send";
    text += '\n';
    const auto name = chosen_model_name(settings, models);
    text += name ? "Model: " + *name : std::string("No speech model chosen yet");
    return text;
}

Menu tray_menu(const Settings& settings, const MenuFacts& facts) {
    Menu menu;
    if (facts.dictating)
        menu.push_back(grayed(k_menu_info, "Listening…"));
    else if (!settings.model.empty())
        menu.push_back(grayed(k_menu_info, "Ready · " + format_hotkey(settings.hotkey)));
    else
        menu.push_back(grayed(k_menu_info, "Choose a speech model in Settings"));
    menu.push_back(separator());
    MenuItem open = plain(k_menu_settings, "Settings…");
    open.is_default = true;
    menu.push_back(std::move(open));
    menu.push_back(separator());
    menu.push_back(model_submenu(settings, facts));
    menu.push_back(microphone_submenu(settings, facts));
    menu.push_back(separator());
    menu.push_back(plain(k_menu_memos, "Voice memos"));
    menu.push_back(separator());
    if (facts.autostart) menu.push_back(marked(k_menu_autostart, "Start with Windows", MenuMark::Check, *facts.autostart));
    if (facts.update_version)
        menu.push_back(plain(k_menu_update, "Update to version " + *facts.update_version + "…"));
    else
        menu.push_back(plain(k_menu_check_updates, "Check for updates…"));
    menu.push_back(separator());
    if (facts.hub_installed) {
        menu.push_back(plain(k_menu_hub, *facts.hub_installed ? "Open HAMBRA" : "Get HAMBRA…"));
        menu.push_back(separator());
    }
    menu.push_back(plain(k_menu_quit, "Quit"));
    return menu;
}

}  // namespace orlato

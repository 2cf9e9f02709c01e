#include <gtest/gtest.h>

#include <sstream>

#include "core/host/tray_menu.h"

namespace orlato {
namespace {

CatalogModel model(std::string id, std::string name, Provider provider) {
    CatalogModel entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.provider = provider;
    return entry;
}

const std::vector<CatalogModel> k_models = {
    model("orlato-pro", "Orlato Pro", Provider::OrlatoPro),
    model("whisper-small", "Whisper Small", Provider::Local),
    model("sphinx-en", "English (offline)", Provider::Local),
};

// One line per item: its id, marks and text, submenus indented.
std::string describe(const Menu& menu, const std::string& indent = "") {
    std::ostringstream out;
    for (const MenuItem& item : menu) {
        out << indent;
        if (item.kind == MenuItemKind::Separator) {
            out << "---\n";
            continue;
        }
        if (item.kind == MenuItemKind::Plain) out << item.id << ' ';
        if (item.mark == MenuMark::Radio) out << (item.marked ? "(o) " : "( ) ");
        if (item.mark == MenuMark::Check) out << (item.marked ? "[x] " : "[ ] ");
        out << item.text << (item.grayed ? " (grayed)" : "") << (item.is_default ? " (default)" : "") << '\n';
        if (item.kind == MenuItemKind::Submenu) out << describe(item.children, indent + "  ");
    }
    return out.str();
}

TEST(TrayTooltip, NamesTheKeysAndTheModel) {
    struct Case {
        const char* name;
        std::optional<Hotkey> enter;
        Provider provider;
        std::string model;
        const char* tooltip;
    };
    const Case cases[] = {
        {"both keys, a known model", Hotkey{k_key_f2}, Provider::Local, "SPHINX-EN",
         "Orlato: F1 to dictate, F2 to dictate and send\nModel: English (offline)"},
        {"no enter key", std::nullopt, Provider::Local, "whisper-small",
         "Orlato: F1 to dictate\nModel: Whisper Small"},
        {"no model", Hotkey{k_key_f2}, Provider::Local, "", "Orlato: F1 to dictate, F2 to dictate and send\n"
                                                             "No speech model chosen yet"},
        {"an id the catalog does not know", std::nullopt, Provider::Local, "custom-1",
         "Orlato: F1 to dictate\nModel: custom-1"},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.hotkey_enter = c.enter;
        settings.provider = c.provider;
        settings.model = c.model;
        EXPECT_EQ(tray_tooltip(settings, k_models), c.tooltip) << c.name;
    }
}

TEST(TrayMenu, ListsTheChosenAndInstalledModelsAndTheMicrophones) {
    Settings settings;
    settings.provider = Provider::Local;
    settings.model = "whisper-small";
    settings.microphone = "usb-2";
    MenuFacts facts;
    facts.models = k_models;
    facts.installed = {true, false, true};
    facts.graphics_adapter = true;
    facts.microphones = std::vector<Microphone>{{"builtin", "Built-in"}, {"usb-2", "USB headset"}};
    facts.hub_installed = false;
    EXPECT_EQ(describe(tray_menu(settings, facts)),
              "8 Ready · F1 (grayed)\n"
              "---\n"
              "1 Settings… (default)\n"
              "---\n"
              "Model\n"
              "  100 ( ) Orlato Pro\n"
              "  101 (o) Whisper Small\n"
              "  102 ( ) English (offline)\n"
              "  7 [x] Use graphics card\n"
              "  ---\n"
              "  9 Download models…\n"
              "Microphone\n"
              "  200 ( ) System default\n"
              "  ---\n"
              "  201 ( ) Built-in\n"
              "  202 (o) USB headset\n"
              "---\n"
              "4 Voice memos\n"
              "---\n"
              "6 Check for updates…\n"
              "---\n"
              "10 Get HAMBRA…\n"
              "---\n"
              "3 Quit\n");
}

TEST(TrayMenu, WithoutModelsDevicesOrServicesShowsTheirPlaceholders) {
    Settings settings;
    settings.graphics_card = false;
    MenuFacts facts;
    facts.dictating = true;
    facts.models = k_models;
    facts.installed = {false, false, false};
    facts.graphics_adapter = true;
    facts.autostart = true;
    facts.update_version = "0.7.0";
    EXPECT_EQ(describe(tray_menu(settings, facts)),
              "8 Listening… (grayed)\n"
              "---\n"
              "1 Settings… (default)\n"
              "---\n"
              "Model\n"
              "  8 No model downloaded yet (grayed)\n"
              "  7 [ ] Use graphics card\n"
              "  ---\n"
              "  9 Download models…\n"
              "Microphone\n"
              "  200 (o) System default\n"
              "---\n"
              "4 Voice memos\n"
              "---\n"
              "2 [x] Start with Windows\n"
              "5 Update to version 0.7.0…\n"
              "---\n"
              "3 Quit\n");
    facts.dictating = false;
    EXPECT_EQ(tray_menu(settings, facts).front().text, "Choose a speech model in Settings");
}

}  // namespace
}  // namespace orlato

// The Linux tray against the real desktop services: xfce4-panel as the tray
// host, which registers, draws and activates our StatusNotifierItem; the
// menu read and clicked over com.canonical.dbusmenu as a panel does; the
// notices through dunst.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/tray_icon_pixels.h"
#include "platform/linux/dbus/status_notifier_tray.h"
#include "tray_desktop_support.h"

namespace orlato::desktop {
namespace {

constexpr const char* k_tooltip = "Orlato: F1 to dictate\nModel: Sphinx (English)";

MenuItem plain(int id, std::string text, bool grayed = false) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    item.grayed = grayed;
    return item;
}

MenuItem marked(int id, std::string text, MenuMark mark, bool on) {
    MenuItem item = plain(id, std::move(text));
    item.mark = mark;
    item.marked = on;
    return item;
}

MenuItem of_kind(MenuItemKind kind, std::string text = {}, Menu children = {}) {
    MenuItem item;
    item.kind = kind;
    item.text = std::move(text);
    item.children = std::move(children);
    return item;
}

// The menu as core hands it over, with every kind of item the tray menu has:
// a grayed state line, separators, the default item, a submenu with radio
// marks, a checked item, an underscore in a name, and the grayed "no model"
// line that shares its command id with the state line.
Menu sample_menu(const std::string& state_line) {
    MenuItem settings = plain(1, "Settings…");
    settings.is_default = true;
    return Menu{
        plain(8, state_line, true),
        of_kind(MenuItemKind::Separator),
        settings,
        of_kind(MenuItemKind::Submenu, "Model",
                {marked(100, "sphinx_en", MenuMark::Radio, true), plain(8, "No model downloaded yet", true),
                 marked(7, "Use graphics card", MenuMark::Check, false)}),
        plain(3, "Quit"),
    };
}

class TrayDesktopTest : public TrayDesktop {
protected:
    StatusNotifierTray& make_tray(GDBusConnection* bus) {
        auto tray = std::make_unique<StatusNotifierTray>(
            bus, HostIdentity{}, [this](const TrayAction& action) { m_actions.push_back(action); });
        StatusNotifierTray& made = *tray;
        m_tray = std::move(tray);
        return made;
    }

    bool delivered(TrayAction::Kind kind, int id = 0) const {
        for (const TrayAction& action : m_actions)
            if (action.kind == kind && action.id == id) return true;
        return false;
    }

    std::string registered_items() {
        return gdbus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                          "org.freedesktop.DBus.Properties.Get",
                          "org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems");
    }

    // How many pixels of the screen lie within a small distance of the
    // colour: the panel may scale the icon, which blends the rim only.
    static int pixels_near(const std::filesystem::path& shot, std::uint32_t rgb) {
        const std::filesystem::path raw = shot.parent_path() / (shot.stem().string() + ".rgb");
        command_output("convert '" + shot.string() + "' -depth 8 'rgb:" + raw.string() + "'");
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(raw);
        int count = 0;
        for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
            const int channel[3] = {static_cast<unsigned char>(bytes[i]),
                                    static_cast<unsigned char>(bytes[i + 1]),
                                    static_cast<unsigned char>(bytes[i + 2])};
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(channel[c] - static_cast<int>(rgb >> (16 - 8 * c) & 0xFF)) <= 12;
            count += near;
        }
        return count;
    }

    // Takes screenshots (kept as the test's artefacts) until the icon shows
    // in `wanted` and `gone` has left the screen.
    bool screen_shows(const std::string& name, std::uint32_t wanted, std::uint32_t gone) {
        const std::filesystem::path shot = artefacts() / (name + ".png");
        return pump_until(
            [&] {
                pump_for(std::chrono::milliseconds(100));
                command_output("import -window root '" + shot.string() + "'");
                return pixels_near(shot, wanted) >= 40 && pixels_near(shot, gone) < 10;
            },
            std::chrono::seconds(10));
    }

    std::vector<TrayAction> m_actions;
};

TEST_F(TrayDesktopTest, PanelRegistersDrawsAndActivatesTheItem) {
    ASSERT_TRUE(m_services->start_bus(BusActivation::SystemServices));
    m_services->start_panel();
    ASSERT_TRUE(pump_until([&] { return m_services->name_has_owner("org.kde.StatusNotifierWatcher"); },
                           std::chrono::seconds(20)))
        << "xfce4-panel did not start its watcher";
    StatusNotifierTray& tray = make_tray(m_services->bus());
    tray.set_menu_source([] { return Menu{plain(3, "Quit")}; });

    const Result<TrayPresence> added = tray.add(TrayImage::Idle, k_tooltip);
    ASSERT_TRUE(added) << added.error().text;
    EXPECT_EQ(*added, TrayPresence::Shown);
    EXPECT_NE(registered_items().find(tray.item_name()), std::string::npos);

    const std::string tooltip =
        gdbus_call(tray.item_name(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                   "org.kde.StatusNotifierItem ToolTip");
    EXPECT_NE(tooltip.find("'Orlato', 'Orlato: F1 to dictate\\nModel: Sphinx (English)'"), std::string::npos)
        << tooltip;

    EXPECT_TRUE(screen_shows("idle", k_tray_idle_rgb, k_tray_listening_rgb)) << "no idle icon on the panel";
    ASSERT_TRUE(tray.update(TrayImage::Listening, k_tooltip));
    EXPECT_TRUE(screen_shows("listening", k_tray_listening_rgb, k_tray_idle_rgb))
        << "no listening icon on the panel";

    gdbus_call(tray.item_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10 10");
    EXPECT_TRUE(delivered(TrayAction::Kind::Activate));
}

TEST_F(TrayDesktopTest, NoWatcherAtStartThenAPanelBringsTheIconBack) {
    ASSERT_TRUE(m_services->start_bus(BusActivation::SystemServices));
    StatusNotifierTray& tray = make_tray(m_services->bus());
    const Result<TrayPresence> added = tray.add(TrayImage::Idle, k_tooltip);
    ASSERT_TRUE(added) << added.error().text;
    EXPECT_EQ(*added, TrayPresence::NoTrayHost);
    EXPECT_TRUE(m_actions.empty());

    m_services->start_panel();
    ASSERT_TRUE(
        pump_until([&] { return delivered(TrayAction::Kind::HostReturned); }, std::chrono::seconds(20)));
    const Status again = tray.re_add();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_NE(registered_items().find(tray.item_name()), std::string::npos);
}

TEST_F(TrayDesktopTest, MenuReadsAsGivenAndItsClicksComeBack) {
    ASSERT_TRUE(m_services->start_bus(BusActivation::None));
    StatusNotifierTray& tray = make_tray(m_services->bus());
    std::string state_line = "Ready · F1";
    tray.set_menu_source([&] { return sample_menu(state_line); });
    ASSERT_TRUE(tray.add(TrayImage::Idle, k_tooltip));
    const std::string name = g_dbus_connection_get_unique_name(m_services->bus());

    const std::string layout = gdbus_call(name, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0 -1 '[]'");
    for (const char* part : {
             "(0, {'children-display': <'submenu'>}, [<(8, {'label': <'Ready · F1'>, 'enabled': <false>}, "
             "@av [])>",
             "<(100000, {'type': <'separator'>}, @av [])>",
             "<(1, {'label': <'Settings…'>}, @av [])>",
             "<(100001, {'label': <'Model'>, 'children-display': <'submenu'>}, [<(100, {'label': "
             "<'sphinx__en'>, "
             "'toggle-type': <'radio'>, 'toggle-state': <1>}, @av [])>, <(100002, {'label': <'No model "
             "downloaded "
             "yet'>, 'enabled': <false>}, @av [])>, <(7, {'label': <'Use graphics card'>, 'toggle-type': "
             "<'checkmark'>, 'toggle-state': <0>}, @av [])>])>",
             "<(3, {'label': <'Quit'>}, @av [])>]))",
         })
        EXPECT_NE(layout.find(part), std::string::npos) << part << "\nnot in\n" << layout;

    // Clicks on plain items choose them, as single events and as the group
    // the panel sends; a grayed item and an unknown id choose nothing.
    gdbus_call(name, "/MenuBar", "com.canonical.dbusmenu.Event", "1 clicked '<int32 0>' 0");
    gdbus_call(name, "/MenuBar", "com.canonical.dbusmenu.EventGroup", "'[(100, \"clicked\", <int32 0>, 0)]'");
    gdbus_call(name, "/MenuBar", "com.canonical.dbusmenu.Event", "8 clicked '<int32 0>' 0");
    gdbus_call(name, "/MenuBar", "com.canonical.dbusmenu.Event", "3 hovered '<int32 0>' 0");
    const std::string unknown =
        gdbus_call(name, "/MenuBar", "com.canonical.dbusmenu.Event", "555 clicked '<int32 0>' 0");
    EXPECT_NE(unknown.find("InvalidArgs"), std::string::npos) << unknown;
    ASSERT_EQ(m_actions.size(), 2u);
    EXPECT_TRUE(delivered(TrayAction::Kind::Chosen, 1));
    EXPECT_TRUE(delivered(TrayAction::Kind::Chosen, 100));

    // A state change that changes the menu raises the layout's revision.
    const std::string before = layout.substr(0, layout.find(','));
    state_line = "Listening…";
    ASSERT_TRUE(tray.update(TrayImage::Listening, k_tooltip));
    const std::string after =
        gdbus_call(name, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "8 0 '[\"label\"]'");
    EXPECT_NE(after.substr(0, after.find(',')), before);
    EXPECT_NE(after.find("(8, {'label': <'Listening…'>}, @av [])"), std::string::npos) << after;
}

TEST_F(TrayDesktopTest, NoticesReachDunstAndAClickComesBack) {
    ASSERT_TRUE(m_services->start_bus(BusActivation::None));
    m_services->start_dunst();
    ASSERT_TRUE(eventually([&] { return m_services->name_has_owner("org.freedesktop.Notifications"); }));
    StatusNotifierTray& tray = make_tray(m_services->bus());

    const std::string text = "F1 is taken by <another program> & cannot be used";
    ASSERT_TRUE(
        tray.show_notice(NoticeStyle::Information, "Orlato is up to date", "Version 1.0 is the newest."));
    const Status shown = tray.show_notice(NoticeStyle::Warning, "Hotkey unavailable", text);
    ASSERT_TRUE(shown) << shown.error().text;
    // The second replaced the first.
    EXPECT_TRUE(eventually([] { return command_output("dunstctl count displayed") == "1"; }));

    command_output("dunstctl action 0");
    EXPECT_TRUE(pump_until([&] { return delivered(TrayAction::Kind::NoticeClicked); }));
    command_output("dunstctl close-all");
    ASSERT_TRUE(eventually([] { return command_output("dunstctl count history") != "0"; }));
    const std::string history = command_output("dunstctl history");
    EXPECT_NE(history.find("\"Hotkey unavailable\""), std::string::npos) << history;
    EXPECT_NE(history.find("F1 is taken by <another program> & cannot be used"), std::string::npos)
        << history;
}

TEST_F(TrayDesktopTest, WithoutANotificationServerANoticeFailsWithTheReason) {
    ASSERT_TRUE(m_services->start_bus(BusActivation::None));
    StatusNotifierTray& tray = make_tray(m_services->bus());
    const Status shown =
        tray.show_notice(NoticeStyle::QuietInformation, "Orlato is up to date", "Version 1.0");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().text,
              "The name org.freedesktop.Notifications was not provided by any .service files");
}

TEST_F(TrayDesktopTest, WithoutASessionBusAddingFails) {
    StatusNotifierTray& tray = make_tray(nullptr);
    const Result<TrayPresence> added = tray.add(TrayImage::Idle, k_tooltip);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text, "there is no session bus");
    const Status shown = tray.show_notice(NoticeStyle::Warning, "Hotkey unavailable", "F1");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().text, "there is no session bus");
}

}  // namespace
}  // namespace orlato::desktop

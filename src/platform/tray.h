#pragma once
// The tray icon, its menu and the notices. Core decides every text, item,
// style and rule (core/host); an implementation only shows what it is
// handed and reports what the user did (HostHandler::on_tray, on the host
// thread). Windows: Shell_NotifyIconW, TrackPopupMenu, balloons. Linux: a
// StatusNotifierItem with its menu over com.canonical.dbusmenu, notices
// through org.freedesktop.Notifications.
//
// Host thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orlato {

enum class TrayImage : std::uint8_t { Idle, Listening };

enum class NoticeStyle : std::uint8_t {
    Information,
    Warning,
    // Information without the system's sound.
    QuietInformation,
};

enum class MenuItemKind : std::uint8_t { Plain, Separator, Submenu };

enum class MenuMark : std::uint8_t { None, Check, Radio };

struct MenuItem {
    MenuItemKind kind = MenuItemKind::Plain;
    // The command id reported when chosen; 0 for separators and submenus.
    int id = 0;
    std::string text;  // UTF-8
    MenuMark mark = MenuMark::None;
    // Only checked or radio items show their mark when this is set.
    bool marked = false;
    bool is_default = false;  // shown bold
    bool grayed = false;
    std::vector<MenuItem> children;  // a submenu's items
};

using Menu = std::vector<MenuItem>;

// Whether the icon is on screen after add().
enum class TrayPresence : std::uint8_t {
    Shown,
    // The desktop has no tray host right now (Linux: no
    // org.kde.StatusNotifierWatcher on the bus). The icon appears when one
    // comes (TrayAction::HostReturned is then reported after it was added).
    NoTrayHost,
};

struct TrayAction {
    enum class Kind : std::uint8_t {
        // Right click (Windows): core builds the menu and calls show_menu.
        OpenMenu,
        // Left click or double click on the icon.
        Activate,
        // A click on the last notice.
        NoticeClicked,
        // A menu item was chosen (Linux, where the tray host shows the menu
        // itself); `id` is the item's id.
        Chosen,
        // The tray host came back or appeared (Windows: "TaskbarCreated";
        // Linux: a StatusNotifierWatcher got an owner). Core re-adds the icon.
        HostReturned,
    };
    Kind kind = Kind::Activate;
    int id = 0;
};

class Tray {
public:
    virtual ~Tray() = default;

    // Fails only when no icon can be shown at all (Windows: NIM_ADD refused
    // with and without the GUID; Linux: no session bus).
    virtual Result<TrayPresence> add(TrayImage image, std::string_view tooltip) = 0;
    // Failures carry the reason; core logs them.
    virtual Status update(TrayImage image, std::string_view tooltip) = 0;
    virtual Status re_add() = 0;
    virtual void remove() = 0;

    // Where a tray host that shows the menu itself (Linux) gets the menu, at
    // the moment it asks for it. Set once by core before add().
    virtual void set_menu_source(std::function<Menu()> source) = 0;
    // Shows the menu at the pointer and returns the chosen id once it
    // closed (Windows). While it is open, posted host messages arrive as
    // HostHandler::on_message_during_menu. Linux returns nullopt at once.
    virtual std::optional<int> show_menu(const Menu& menu) = 0;

    // One notice; a click on it comes back as TrayAction::NoticeClicked.
    // Title and text are UTF-8; an implementation cuts them to what the
    // system takes.
    virtual Status show_notice(NoticeStyle style, std::string_view title, std::string_view text) = 0;
};

}  // namespace orlato

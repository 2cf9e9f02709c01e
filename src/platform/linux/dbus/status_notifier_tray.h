#pragma once
// The tray of an X11 desktop: a StatusNotifierItem on the session bus
// (exported at /StatusNotifierItem under the well-known name
// org.kde.StatusNotifierItem-<pid>-<n>, registered with the desktop's
// org.kde.StatusNotifierWatcher), its menu over com.canonical.dbusmenu
// (DbusMenu) and the notices through org.freedesktop.Notifications
// (DesktopNotices). The icon's pixels are drawn by base/tray_icon_pixels.
//
// A desktop without a watcher (GNOME without its extension) is no failure:
// add() answers NoTrayHost and the item waits; when the watcher gets an
// owner later (NameOwnerChanged), HostReturned is delivered and core calls
// re_add(), which registers again. A panel that restarts is met the same way.
//
// The host loop owns the bus connection and the GLib main context of the
// host thread. Host thread only: every call, and every callback, which runs
// on the thread-default main context of the thread that constructed the
// object; `deliver` is called there too.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dbus_menu_linux.h"
#include "notifications_linux.h"
#include "platform/host_loop.h"
#include "platform/tray.h"

namespace orlato {

class StatusNotifierTray : public Tray {
public:
    static constexpr const char* k_item_path = "/StatusNotifierItem";

    // `bus` may be null when the session bus could not be reached: add()
    // then fails, as the host cannot run without a way to be seen.
    StatusNotifierTray(GDBusConnection* bus, const HostIdentity& identity,
                       std::function<void(const TrayAction&)> deliver);
    ~StatusNotifierTray() override;
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    Result<TrayPresence> add(TrayImage image, std::string_view tooltip) override;
    Status update(TrayImage image, std::string_view tooltip) override;
    Status re_add() override;
    void remove() override;
    void set_menu_source(std::function<Menu()> source) override;
    std::optional<int> show_menu(const Menu& menu) override;
    Status show_notice(NoticeStyle style, std::string_view title, std::string_view text) override;

    // The bus name the item is registered under; empty before add().
    const std::string& item_name() const { return m_item_name; }

    // For the bus (export_object), on the host thread.
    void handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* read_property(const gchar* property) const;

private:
    static void on_watcher_owner(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                 const gchar* interface_name, const gchar* signal, GVariant* parameters,
                                 gpointer self);

    Status export_objects();
    Status claim_item_name();
    Status register_with_watcher();
    void emit(const char* signal);

    GDBusConnection* m_bus = nullptr;
    HostIdentity m_identity;
    std::function<void(const TrayAction&)> m_deliver;
    DbusMenu m_menu;
    DesktopNotices m_notices;
    GDBusNodeInfo* m_info = nullptr;

    guint m_registration = 0;
    guint m_watcher_subscription = 0;
    std::string m_item_name;
    int m_names_claimed = 0;
    TrayImage m_image = TrayImage::Idle;
    std::string m_tooltip;
};

}  // namespace orlato

#pragma once
// The desktop services around the tray, for the desktop tests and the tray
// benchmark, under an X server that DISPLAY names: a private session bus
// (dbus-daemon), and on demand a real tray host (xfce4-panel with one panel
// that holds only its status tray) and a real notification server (dunst,
// whose left click runs the default action). Everything they read and write
// stays in the given folder. POSIX only.

#include <gio/gio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/eventually.h"

namespace orlato::testing_support {

enum class BusActivation : std::uint8_t {
    // The system's service files: xfconfd (which the panel needs) and dunst
    // can be started by the bus.
    SystemServices,
    // No service can be started: a desktop without a notification server.
    None,
};

class TrayServices {
public:
    // Points the XDG folders and HOME of this process, and so of every
    // service started from it, into `folder`: the bus hands its own
    // environment on to the services it starts, so this comes before it.
    explicit TrayServices(std::filesystem::path folder) : m_folder(std::move(folder)) {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const std::filesystem::path place = m_folder / name;
            std::filesystem::create_directories(place);
            setenv(name, place.c_str(), 1);
        }
        setenv("HOME", m_folder.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
    }

    // The services end when the bus goes; the connection goes before it.
    ~TrayServices() {
        if (m_bus != nullptr) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
        m_dunst.reset();
        m_panel.reset();
        m_bus_daemon.reset();
    }
    TrayServices(const TrayServices&) = delete;
    TrayServices& operator=(const TrayServices&) = delete;

    // Our connection to the private bus, made on the calling thread's
    // default main context; null before start_bus.
    GDBusConnection* bus() const { return m_bus; }

    // Starts the private bus and connects to it; false when it did not start.
    bool start_bus(BusActivation activation) {
        const std::filesystem::path socket = m_folder / "bus";
        const std::filesystem::path config = m_folder / "bus.conf";
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
            << "</listen><auth>EXTERNAL</auth>"
            << (activation == BusActivation::SystemServices ? "<standard_session_servicedirs/>" : "")
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        m_bus_daemon = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string()});
        if (!eventually([&] { return std::filesystem::exists(socket); })) return false;
        const std::string address = "unix:path=" + socket.string();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        m_bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        return m_bus != nullptr;
    }

    // xfce4-panel with one panel along the top of the screen, holding only
    // its status tray.
    void start_panel() {
        const std::filesystem::path folder =
            m_folder / "XDG_CONFIG_HOME" / "xfce4/xfconf/xfce-perchannel-xml";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "xfce4-panel.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";
        m_panel =
            std::make_unique<ChildProcess>(std::vector<std::string>{"xfce4-panel", "--disable-wm-check"});
    }

    void start_dunst() {
        const std::filesystem::path config = m_folder / "dunstrc";
        std::ofstream(config) << "[global]\n    mouse_left_click = do_action, close_current\n";
        m_dunst =
            std::make_unique<ChildProcess>(std::vector<std::string>{"dunst", "-config", config.string()});
    }

    bool name_has_owner(const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned != FALSE;
    }

private:
    std::filesystem::path m_folder;
    GDBusConnection* m_bus = nullptr;
    std::unique_ptr<ChildProcess> m_bus_daemon;
    std::unique_ptr<ChildProcess> m_panel;
    std::unique_ptr<ChildProcess> m_dunst;
};

}  // namespace orlato::testing_support

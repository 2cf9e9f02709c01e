#pragma once
// The desktop around the tray tests, started per test under the X server of
// the desktop fixture: a private session bus (dbus-daemon), and on demand a
// real tray host (xfce4-panel with one panel that holds only its status tray)
// and a real notification server (dunst, whose left click runs the default
// action). The test thread owns a GLib main context, pushed as the thread's
// default, on which the tray's bus callbacks run while the test pumps it.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/thread_name.h"
#include "typing_support.h"

namespace orlato::desktop {

enum class BusActivation : std::uint8_t {
    // The system's service files: xfconfd (which the panel needs) and dunst
    // can be started by the bus.
    SystemServices,
    // No service can be started: a desktop without a notification server.
    None,
};

class TrayDesktop : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (!use_test_display()) GTEST_SKIP() << "no X display; run under scripts/desktop-env.sh";
        // Everything the bus and the services it starts read and write stays
        // in the test's folder; the bus hands its own environment on, so
        // these are set before it starts.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const std::filesystem::path folder = m_folder / name;
            std::filesystem::create_directories(folder);
            setenv(name, folder.c_str(), 1);
        }
        setenv("HOME", m_folder.c_str(), 1);
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
    }

    void TearDown() override {
        // The tray and the connection go before the bus; the services end
        // when the bus goes.
        m_tray.reset();
        if (m_bus != nullptr) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
        m_dunst.reset();
        m_panel.reset();
        m_bus_daemon.reset();
        if (m_context != nullptr) {
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            g_main_context_pop_thread_default(m_context);
            g_main_context_unref(m_context);
        }
        DesktopTest::TearDown();
    }

    // Starts the private bus and connects to it; false when it did not start.
    bool start_bus(BusActivation activation) {
        const std::filesystem::path socket = m_folder / "bus";
        const std::filesystem::path config = m_folder / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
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
        const std::filesystem::path folder = m_folder / "XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml";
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
        m_panel = std::make_unique<ChildProcess>(std::vector<std::string>{"xfce4-panel", "--disable-wm-check"});
    }

    void start_dunst() {
        const std::filesystem::path config = m_folder / "dunstrc";
        std::ofstream(config) << "[global]\n    mouse_left_click = do_action, close_current\n";
        m_dunst = std::make_unique<ChildProcess>(std::vector<std::string>{"dunst", "-config", config.string()});
    }

    bool name_has_owner(const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned != FALSE;
    }

    // Runs the main context until the condition holds; false on time-out.
    template <class Condition>
    bool pump_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!g_main_context_iteration(m_context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void pump_for(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }

    // A shell command that may call back into our objects, so the main
    // context keeps running while it does.
    std::string command_pumping(const std::string& command) {
        std::atomic<bool> done = false;
        std::string output;
        std::thread shell([&] {
            set_current_thread_name("orlato-test-shell");
            output = command_output(command + " 2>&1");
            done = true;
        });
        pump_until([&] { return done.load(); }, std::chrono::seconds(30));
        shell.join();
        return output;
    }

    // `gdbus call` on the private bus; ARGUMENTS follow the method name.
    std::string gdbus_call(const std::string& destination, const std::string& path, const std::string& method,
                           const std::string& arguments) {
        return command_pumping("gdbus call --session --dest " + destination + " --object-path " + path +
                               " --method " + method + " -- " + arguments);
    }

    std::filesystem::path artefacts() const {
        std::filesystem::path folder = ORLATO_TEST_ARTEFACTS;
        folder /= testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
        return folder;
    }

    GMainContext* m_context = nullptr;
    GDBusConnection* m_bus = nullptr;
    std::unique_ptr<ChildProcess> m_bus_daemon;
    std::unique_ptr<ChildProcess> m_panel;
    std::unique_ptr<ChildProcess> m_dunst;
    // The object under test, destroyed before the bus.
    std::unique_ptr<Tray> m_tray;
};

}  // namespace orlato::desktop

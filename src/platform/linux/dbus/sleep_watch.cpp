#include "platform/linux/dbus/sleep_watch.h"

#include <dbus/dbus.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/environment.h"

namespace orlato {
namespace {

constexpr const char* k_interface = "org.freedesktop.login1.Manager";
constexpr const char* k_member = "PrepareForSleep";
// How long one wait for bus traffic lasts: the bound on how late the thread
// sees that it should stop.
constexpr int k_poll_milliseconds = 100;

// The text of a libdbus error, freed with it.
std::string take_error(DBusError& error, const char* fallback) {
    std::string text = dbus_error_is_set(&error) && error.message != nullptr ? error.message : fallback;
    dbus_error_free(&error);
    return text;
}

class SleepWatch final : public DeviceWatch {
public:
    SleepWatch(DBusConnection* connection, DeviceEvents& events)
        : m_connection(connection), m_events(events) {}

    ~SleepWatch() override {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
    }
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    Status start() {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            return fail(e.what());
        }
        return {};
    }

private:
    // The connection belongs to this thread once it runs.
    void run() {
        set_current_thread_name("orlato-sleep-watch");
        while (!m_stop.load()) {
            // False once the bus has closed the connection: no notice can
            // come any more, and the devices are still watched through the
            // sound server.
            if (!dbus_connection_read_write(m_connection, k_poll_milliseconds)) {
                log("the PC waking from sleep is no longer watched: the system bus closed the connection");
                return;
            }
            while (DBusMessage* message = dbus_connection_pop_message(m_connection)) {
                if (dbus_message_is_signal(message, k_interface, k_member) && is_wake_up(message))
                    m_events.resumed();
                dbus_message_unref(message);
            }
        }
    }

    static bool is_wake_up(DBusMessage* message) {
        DBusError error;
        dbus_error_init(&error);
        dbus_bool_t going_to_sleep = TRUE;
        const bool read =
            dbus_message_get_args(message, &error, DBUS_TYPE_BOOLEAN, &going_to_sleep, DBUS_TYPE_INVALID);
        dbus_error_free(&error);
        return read && !going_to_sleep;
    }

    DBusConnection* m_connection;
    DeviceEvents& m_events;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A private connection, so that closing it touches nobody else's use of
// libdbus in the process.
Result<DBusConnection*> connect_bus(const std::optional<std::string>& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = nullptr;
    if (address) {
        connection = dbus_connection_open_private(address->c_str(), &error);
        if (connection != nullptr && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
    } else {
        connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    }
    if (connection == nullptr) return fail(take_error(error, "the bus could not be reached"));
    dbus_error_free(&error);
    // libdbus ends the process when a connection it opened is lost, unless
    // told otherwise.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

}  // namespace

Result<std::unique_ptr<DeviceWatch>> start_sleep_watch(DeviceEvents& events) {
    // Several threads may use libdbus at once (ours and any library's).
    dbus_threads_init_default();
    const std::optional<std::string> address = process_environment().get(k_system_bus_variable);
    auto connection = connect_bus(address);
    if (!connection) return std::unexpected(connection.error());
    // On the real system bus only logind's own signals count; a bus named by
    // the variable stands in for it and has no logind.
    std::string rule = std::string("type='signal',interface='") + k_interface + "',member='" + k_member +
                       "',path='/org/freedesktop/login1'";
    if (!address) rule += ",sender='org.freedesktop.login1'";
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_add_match(*connection, rule.c_str(), &error);
    if (dbus_error_is_set(&error)) {
        dbus_connection_close(*connection);
        dbus_connection_unref(*connection);
        return fail(take_error(error, "the subscription was refused"));
    }
    auto watch = std::make_unique<SleepWatch>(*connection, events);
    if (auto started = watch->start(); !started) return std::unexpected(started.error());
    return watch;
}

}  // namespace orlato

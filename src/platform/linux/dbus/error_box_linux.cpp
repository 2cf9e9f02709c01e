// The error box on Linux: desktops have no modal box that every one of them
// shows, but every one runs a notification server on its session bus, so
// the failure becomes a critical notice there. The caller has written the
// text to the log and the standard error stream already, which is all there
// is on a system without a session bus.
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/linux/dbus/host_bus_linux.h"
#include "platform/linux/dbus/notifications_linux.h"
#include "platform/process_info.h"

namespace orlato {
namespace {

// Whether this session has a bus: one named in the environment, or the
// user's bus of systemd in the runtime folder. GLib would otherwise start a
// bus of its own for the X display (dbus-launch --autolaunch), which shows
// nothing anywhere and outlives the program.
bool session_bus_exists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace

void show_error_box(std::string_view text) {
    if (!session_bus_exists()) return;
    // The connection's signals go to a context of this call, not to a loop
    // that this thread may have run before.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    if (auto bus = host_bus::connect()) {
        // A failure to show the notice has nowhere left to go.
        [[maybe_unused]] const Status shown = show_failure_notice(*bus, "Orlato", text);
        host_bus::disconnect(*bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace orlato

// The Linux tray with a real tray host: ten rounds of adding the icon
// (StatusNotifierTray::add) until xfce4-panel's StatusNotifierWatcher lists
// it, and removing it again; then ten notices through dunst, each until
// Notify has answered. Prints the medians and the slowest rounds.
//
// Run by hand against an X server of its own, from the repository:
//   cmake --build build/linux --target orlato_bench_tray
//   bash -c 'source scripts/desktop-env.sh && desktop_env_start /tmp/orlato-bench-x &&
//            build/linux/bench/orlato_bench_tray; desktop_env_stop /tmp/orlato-bench-x'
// It starts its own session bus, panel and dunst in a scratch folder.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "platform/linux/dbus/status_notifier_tray.h"
#include "support/tray_services.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;
constexpr int k_rounds = 10;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Runs the thread's main context until the condition holds; false on time-out.
template <class Condition>
bool pump_until(Condition condition, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool watcher_lists(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gchar* printed = g_variant_print(reply, FALSE);
    const bool listed = std::string(printed).find(name) != std::string::npos;
    g_free(printed);
    g_variant_unref(reply);
    return listed;
}

void print_figures(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %7.2f ms   slowest %7.2f ms   (%zu rounds)\n", what, values[values.size() / 2],
                values.back(), values.size());
}

}  // namespace

int main() {
    set_current_thread_name("orlato-bench-tray");
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "DISPLAY is not set; run under scripts/desktop-env.sh\n");
        return 1;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlato-bench-tray-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    int status = 1;
    {
        testing_support::TrayServices services(folder);
        if (!services.start_bus(testing_support::BusActivation::SystemServices)) {
            std::fprintf(stderr, "the session bus did not start\n");
        } else {
            services.start_panel();
            services.start_dunst();
            GDBusConnection* bus = services.bus();
            if (!pump_until([&] { return services.name_has_owner("org.kde.StatusNotifierWatcher"); },
                            std::chrono::seconds(20))) {
                std::fprintf(stderr, "xfce4-panel did not start its watcher\n");
            } else {
                std::vector<double> add_times, listed_times, notice_times;
                for (int round = 0; round < k_rounds; ++round) {
                    StatusNotifierTray tray(bus, HostIdentity{}, [](const TrayAction&) {});
                    tray.set_menu_source([] { return Menu{}; });
                    const auto start = Clock::now();
                    const Result<TrayPresence> added = tray.add(TrayImage::Idle, "Orlato: F1 to dictate");
                    add_times.push_back(milliseconds(Clock::now() - start));
                    if (!added || *added != TrayPresence::Shown) {
                        std::fprintf(stderr, "round %d: the icon was not added\n", round);
                        continue;
                    }
                    const std::string name = tray.item_name();
                    if (pump_until([&] { return watcher_lists(bus, name); }, std::chrono::seconds(5)))
                        listed_times.push_back(milliseconds(Clock::now() - start));
                    tray.remove();
                    pump_until([&] { return !watcher_lists(bus, name); }, std::chrono::seconds(5));
                }
                StatusNotifierTray tray(bus, HostIdentity{}, [](const TrayAction&) {});
                for (int round = 0; round < k_rounds; ++round) {
                    const auto start = Clock::now();
                    if (tray.show_notice(NoticeStyle::Information, "Orlato is up to date",
                                         "Version 1 is the newest."))
                        notice_times.push_back(milliseconds(Clock::now() - start));
                    pump_until([] { return false; }, std::chrono::seconds(0));
                }
                print_figures("add(): registered with the watcher", add_times);
                if (!listed_times.empty())
                    print_figures("add() until the watcher lists the item", listed_times);
                if (!notice_times.empty()) print_figures("show_notice() through dunst", notice_times);
                status = listed_times.size() == k_rounds && notice_times.size() == k_rounds ? 0 : 1;
            }
        }
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    std::filesystem::remove_all(folder);
    return status;
}

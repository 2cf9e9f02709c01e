// The host thread's work per 33 ms listening tick with the listening
// indicator on screen: the real Linux host platform (its GLib loop, the X
// connection, the indicator windows), the real Host, and a dictation that
// only reports a moving input level. Each tick's handler is timed as the
// loop runs it; the figures are the median, the 95th percentile and the
// longest. Goal: a median under 0.3 ms.
//
// Run by hand against an X server and a session bus of its own, from the
// repository:
//   cmake --build build/linux --target orlato_bench_host_tick
//   bash -c 'source scripts/desktop-env.sh && desktop_env_start /tmp/orlato-bench-x &&
//            dbus-run-session -- build/linux/bench/orlato_bench_host_tick 10;
//            desktop_env_stop /tmp/orlato-bench-x'
// Usage: orlato_bench_host_tick [seconds]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "bench_dictation.h"
#include "core/host/host.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;

// An input level that rises and falls like speech.
int moving_level() {
    const double seconds = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    return static_cast<int>(16000 * (1 + std::sin(seconds * 9)));
}

// Forwards everything to the host and times its listening ticks.
class TimingHandler final : public HostHandler {
public:
    explicit TimingHandler(Host& host) : m_host(host) {}
    void on_message(HostMessage message) override { m_host.on_message(message); }
    void on_message_during_menu(HostMessage message) override { m_host.on_message_during_menu(message); }
    void on_timer(HostTimer timer) override {
        const auto start = Clock::now();
        m_host.on_timer(timer);
        if (timer == HostTimer::Listening)
            ticks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    void on_hotkey(int id) override { m_host.on_hotkey(id); }
    void on_hotkey_release(int id) override { m_host.on_hotkey_release(id); }
    void on_pause_enter(bool pause) override { m_host.on_pause_enter(pause); }
    void on_tray(const TrayAction& action) override { m_host.on_tray(action); }
    void on_end_request(EndRequest request) override { m_host.on_end_request(request); }

    std::vector<double> ticks;

private:
    Host& m_host;
};

HostServices bench_services(HostPlatform& platform, DictationControl& dictation) {
    HostServices services;
    services.platform = &platform;
    services.dictation = &dictation;
    services.instance.find_running_host = [] { return false; };
    services.instance.post_to_running_host = [](HostMessage) { return false; };
    // No notices: the bench's desktop may have no notification daemon.
    services.instance.separate_copy = true;
    services.runtime.clock = [] { return Clock::now(); };
    services.runtime.sleep = [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); };
    services.runtime.log = [](std::string_view line) {
        std::fprintf(stderr, "host: %.*s\n", int(line.size()), line.data());
    };
    services.shell.open_settings_page = [](SettingsPage) {};
    services.models.gate = GateChecks{
        .api_key_stored = [](const SpeechProviderInfo&) { return true; },
        .speech_model_installed = [](const Settings&) { return true; },
        .text_model_installed = [](const Settings&) { return true; },
        .text_model_is_pro = [](const Settings&) { return false; },
        .signed_in = [] { return false; },
        .speech_model_languages = [](const Settings&) { return std::optional<std::string>(); },
    };
    services.models.installed = [](const CatalogModel&, bool) { return true; };
    services.search.open_search = [](const Settings&, std::string_view) { return std::optional<Notice>(); };
    services.search.start_action = [](const Action&, std::string_view, ActionResults&) {
        return std::optional<Notice>();
    };
    return services;
}

void print_figures(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        return values[static_cast<std::size_t>(share * double(values.size() - 1))];
    };
    std::printf("%-40s median %6.3f ms   p95 %6.3f ms   longest %6.3f ms   (%zu ticks)\n", what, at(0.5),
                at(0.95), values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    set_current_thread_name("orlato-bench-tick");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "needs an X display and a session bus; see the top of this file\n");
        return 1;
    }
    auto platform = x11_desktop_session().open_host_platform(HostIdentity{"bench"});
    if (!platform) {
        std::fprintf(stderr, "%s\n", platform.error().full_text().c_str());
        return 1;
    }
    bench::BenchDictation dictation(moving_level);
    HostServices services = bench_services(**platform, dictation);
    Settings settings;
    settings.provider = Provider::Local;
    settings.model = "sphinx-en";
    Host host(settings, services, StartMode::Background);
    if (auto started = host.start_up(); !started) {
        std::fprintf(stderr, "%s\n", started.error().full_text().c_str());
        return 1;
    }
    const bool with_indicator = host.indicators().for_mode(DictationMode::Type) != nullptr;
    TimingHandler handler(host);
    // A tap: the key is up at the first tick, so the dictation stays on.
    host.on_hotkey(k_hotkey_id_dictating);
    std::thread stopper([&] {
        set_current_thread_name("orlato-bench-stop");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        (*platform)->post(HostMessage::Quit);
    });
    const Status ran = (*platform)->run(handler);
    stopper.join();
    host.shut_down();
    if (!ran) std::fprintf(stderr, "%s\n", ran.error().full_text().c_str());
    if (handler.ticks.empty()) {
        std::fprintf(stderr, "no listening tick ran\n");
        return 1;
    }
    print_figures(with_indicator ? "listening tick, indicator shown" : "listening tick, no indicator window",
                  handler.ticks);
    return ran ? 0 : 1;
}

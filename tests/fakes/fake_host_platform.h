#pragma once
// A host platform for the host's unit tests: hotkeys that a test can refuse
// and hold down, a tray that records what it was handed, and a loop that
// records posts, timers and the quit instead of running. Host thread only,
// like the real one; the tests drive the handler themselves.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_indicator_desktop.h"
#include "platform/host_loop.h"


namespace orlato {

class FakeHotkeys final : public GlobalHotkeys {
public:
    bool register_hotkey(int id, const Hotkey& hotkey) override;
    void unregister_hotkey(int id) override;
    bool is_key_down(std::uint16_t key) override { return held.contains(key); }

    // Combinations another program holds.
    std::vector<Hotkey> taken;
    std::set<std::uint16_t> held;
    // What is registered now, and every call in order ("+1", "-5").
    std::map<int, Hotkey> registered;
    std::vector<std::string> calls;
};

struct FakeNotice {
    NoticeStyle style = NoticeStyle::Information;
    std::string title;
    std::string text;
    bool operator==(const FakeNotice&) const = default;
};

class FakeTray final : public Tray {
public:
    Result<TrayPresence> add(TrayImage image, std::string_view tooltip) override;
    Status update(TrayImage image, std::string_view tooltip) override;
    Status re_add() override;
    void remove() override { shown = false; }
    void set_menu_source(std::function<Menu()> source) override { menu_source = std::move(source); }
    std::optional<int> show_menu(const Menu& menu) override;
    Status show_notice(NoticeStyle style, std::string_view title, std::string_view text) override;

    TrayPresence presence = TrayPresence::Shown;
    bool refuse_add = false;
    bool shown = false;
    int re_adds = 0;
    TrayImage image = TrayImage::Idle;
    std::string tooltip;
    std::function<Menu()> menu_source;
    std::vector<Menu> menus_shown;
    // What show_menu answers; `during_menu` runs while the menu is open.
    std::optional<int> menu_answer;
    std::function<void()> during_menu;
    std::vector<FakeNotice> notices;
};

class FakeHostPlatform final : public HostPlatform {
public:
    Result<InstanceClaim> try_claim_instance() override;
    Status run(HostHandler& handler) override;
    void quit() override { quitted = true; }
    void post(HostMessage message) override {
        if (on_post)
            on_post(message);
        else
            posted.push_back(message);
    }
    void send_pause_enter(bool pause) override { pauses.push_back(pause); }
    void set_timer(HostTimer timer, std::chrono::milliseconds period) override { timers[timer] = period; }
    void kill_timer(HostTimer timer) override { timers.erase(timer); }
    GlobalHotkeys& hotkeys() override { return keys; }
    Tray& tray() override { return icon; }
    IndicatorDesktop* indicator_desktop() override { return with_indicators ? &indicators : nullptr; }

    // The answers of try_claim_instance, in turn; the last one repeats.
    std::deque<InstanceClaim> claims{InstanceClaim::Claimed};
    int claim_tries = 0;
    // What run() does with the handler before it returns.
    std::function<Status(HostHandler&)> script;
    bool quitted = false;
    std::vector<HostMessage> posted;
    // Set: takes the posts instead of `posted`, on the posting thread (a
    // worker's post wakes a test or a bench that runs the host's loop itself).
    std::function<void(HostMessage)> on_post;
    std::vector<bool> pauses;
    std::map<HostTimer, std::chrono::milliseconds> timers;
    FakeHotkeys keys;
    FakeTray icon;
    // The indicator's desktop; `with_indicators` false: this desktop has none.
    FakeIndicatorDesktop indicators;
    bool with_indicators = true;
};

}  // namespace orlato

// Global hotkeys on Windows: presses made with SendInput reach the host loop
// once each, the held key is seen while it is down, its release follows as
// one event, and a combination that
// another thread or process holds is refused.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <thread>

#include "base/thread_name.h"
#include "platform/host_loop.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/host_test_support.h"
#include "platform/win32/hotkeys_win32.h"
#include "support/test_system.h"
#include "platform/win32/desktop_session_win32.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

constexpr Hotkey k_f9{VK_F9};
constexpr Hotkey k_ctrl_alt_f10{VK_F10, true, true};
constexpr Hotkey k_ctrl_alt_f11{VK_F11, true, true};
constexpr Hotkey k_ctrl_alt_f12{VK_F12, true, true};

void send_key(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(INPUT));
}

// Presses the keys in order, then lets them go in the reverse order.
void tap(std::initializer_list<WORD> keys) {
    for (WORD key : keys) send_key(key, true);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) send_key(*key, false);
}

class HotkeysWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_lock.owned());
        auto opened = win32_desktop_session().open_host_platform(host_testing::unique_identity());
        ASSERT_TRUE(opened.has_value()) << opened.error().text;
        m_platform = std::move(*opened);
    }

    // Hotkeys are global: the desktop tests must not type while ours are set.
    desktop_testing::DesktopTestLock m_lock;
    std::unique_ptr<HostPlatform> m_platform;
};

TEST_F(HotkeysWin32, PressesArriveOnceEachWhileTheKeyIsSeenHeld) {
    GlobalHotkeys& hotkeys = m_platform->hotkeys();
    ASSERT_TRUE(hotkeys.register_hotkey(1, k_f9));
    ASSERT_TRUE(hotkeys.register_hotkey(2, k_ctrl_alt_f10));

    host_testing::RecordingHandler handler;
    std::vector<bool> held_at_press;
    handler.on_hotkey_hook = [&](int id) {
        if (id == 1) held_at_press.push_back(hotkeys.is_key_down(VK_F9));
    };
    handler.on_message_hook = [&](HostMessage) { m_platform->quit(); };
    std::thread keyboard([&] {
        set_current_thread_name("orlato-test-keyboard");
        send_key(VK_F9, true);
        std::this_thread::sleep_for(150ms);
        // The keyboard's auto-repeat: a second press without a release.
        send_key(VK_F9, true);
        std::this_thread::sleep_for(150ms);
        send_key(VK_F9, false);
        tap({VK_CONTROL, VK_MENU, VK_F10});
        // A plain F10 is not the registered combination.
        tap({VK_F10});
        std::this_thread::sleep_for(300ms);
        m_platform->post(HostMessage::Quit);
    });
    host_testing::Watchdog watchdog;
    EXPECT_TRUE(m_platform->run(handler).has_value());
    keyboard.join();

    // Wine 8 ignores MOD_NOREPEAT: there the repeat arrives as a second
    // press, which the core's press handling then meets.
    const bool repeats = test::running_under_wine();
    EXPECT_EQ(handler.hotkeys, repeats ? (std::vector<int>{1, 1, 2}) : (std::vector<int>{1, 2}));
    EXPECT_EQ(held_at_press, std::vector<bool>(repeats ? 2 : 1, true));
    EXPECT_EQ(handler.releases, (std::vector<int>{1, 2})) << "one release for each key, repeats or not";
    EXPECT_FALSE(hotkeys.is_key_down(VK_F9));
    hotkeys.unregister_hotkey(1);
    hotkeys.unregister_hotkey(2);
}

TEST_F(HotkeysWin32, ACombinationHeldElsewhereIsRefusedUntilItIsLetGo) {
    GlobalHotkeys& hotkeys = m_platform->hotkeys();
    ASSERT_TRUE(hotkeys.register_hotkey(3, k_ctrl_alt_f11));

    bool other_thread_got_it = true;
    std::thread other([&] {
        set_current_thread_name("orlato-test-other-host");
        GlobalHotkeysWin32 others;
        other_thread_got_it = others.register_hotkey(1, k_ctrl_alt_f11);
        if (other_thread_got_it) others.unregister_hotkey(1);
    });
    other.join();
    EXPECT_FALSE(other_thread_got_it);
    EXPECT_EQ(host_testing::run_probe("hotkey 0x7A ctrl+alt"), 1) << "another process got Ctrl+Alt+F11";

    // Registering the id anew replaces its combination and frees the old one.
    ASSERT_TRUE(hotkeys.register_hotkey(3, k_ctrl_alt_f12));
    EXPECT_EQ(host_testing::run_probe("hotkey 0x7A ctrl+alt"), 0) << "Ctrl+Alt+F11 stayed held";
    EXPECT_EQ(host_testing::run_probe("hotkey 0x7B ctrl+alt"), 1) << "another process got Ctrl+Alt+F12";

    hotkeys.unregister_hotkey(3);
    EXPECT_EQ(host_testing::run_probe("hotkey 0x7B ctrl+alt"), 0) << "Ctrl+Alt+F12 stayed held";
    // Unregistering what is not registered does nothing.
    hotkeys.unregister_hotkey(3);
}

}  // namespace
}  // namespace orlato

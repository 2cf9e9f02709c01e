// The tray menu through the real host loop: a right click on the icon opens
// it, it shows core's items with their marks, and messages posted while its
// modal loop runs reach on_message_during_menu and nothing else.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/thread_name.h"
#include "base/unicode.h"
#include "platform/host_loop.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/host_test_support.h"
#include "support/eventually.h"
#include "platform/win32/desktop_session_win32.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// What the test saw of the open menu, from another thread.
struct SeenMenu {
    int items = -1;
    bool first_grayed = false;
    int default_position = -1;
    std::string default_text;
    bool radio_marked = false;
    bool radio_unmarked = false;
    bool check_marked = false;
};

std::atomic<bool> g_close_menu{false};

// A thread timer's procedure: the menu's modal loop dispatches it, and only
// the menu's own thread can end the menu.
void CALLBACK close_menu_when_asked(HWND, UINT, UINT_PTR, DWORD) {
    if (g_close_menu) EndMenu();
}

std::string item_text(HMENU menu, int position) {
    wchar_t text[128] = {};
    const int length = GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return utf16_to_utf8(std::u16string(text, text + length));
}

bool has_state(HMENU menu, int position, UINT state) {
    return (GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & state) != 0;
}

// Reads the open popup menu (window class "#32768") of the host.
SeenMenu read_open_menu() {
    SeenMenu seen;
    HWND popup = nullptr;
    if (!testing_support::eventually([&] { return (popup = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(popup); }))
        return seen;
    DWORD_PTR handle = 0;
    SendMessageTimeoutW(popup, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 2000, &handle);
    HMENU menu = reinterpret_cast<HMENU>(handle);
    if (menu == nullptr) return seen;
    seen.items = GetMenuItemCount(menu);
    seen.first_grayed = has_state(menu, 0, MF_GRAYED);
    seen.default_position = static_cast<int>(GetMenuDefaultItem(menu, TRUE, 0));
    if (seen.default_position >= 0) seen.default_text = item_text(menu, seen.default_position);
    HMENU models = GetSubMenu(menu, 3);
    seen.radio_marked = has_state(models, 0, MF_CHECKED);
    seen.radio_unmarked = !has_state(models, 1, MF_CHECKED);
    seen.check_marked = has_state(models, 2, MF_CHECKED);
    return seen;
}

MenuItem item(MenuItemKind kind, int id, const char* text, MenuMark mark = MenuMark::None, bool marked = false) {
    MenuItem made;
    made.kind = kind;
    made.id = id;
    made.text = text;
    made.mark = mark;
    made.marked = marked;
    return made;
}

Menu test_menu() {
    MenuItem ready = item(MenuItemKind::Plain, 8, "Ready \xC2\xB7 F1");
    ready.grayed = true;
    MenuItem settings = item(MenuItemKind::Plain, 1, "Settings\xE2\x80\xA6");
    settings.is_default = true;
    MenuItem models = item(MenuItemKind::Submenu, 0, "Model");
    models.children = {item(MenuItemKind::Plain, 100, "Model A", MenuMark::Radio, true),
                       item(MenuItemKind::Plain, 101, "Model B", MenuMark::Radio, false),
                       item(MenuItemKind::Plain, 7, "Use graphics card", MenuMark::Check, true)};
    return {ready, item(MenuItemKind::Separator, 0, ""), settings, models, item(MenuItemKind::Plain, 3, "Quit")};
}

TEST(TrayMenuWin32, MessagesPostedWhileTheMenuIsOpenGoOnlyToOnMessageDuringMenu) {
    desktop_testing::DesktopTestLock lock;
    ASSERT_TRUE(lock.owned());
    const HostIdentity identity = host_testing::unique_identity();
    auto opened = win32_desktop_session().open_host_platform(identity);
    ASSERT_TRUE(opened.has_value()) << opened.error().text;
    HostPlatform& platform = **opened;

    host_testing::RecordingHandler handler;
    SeenMenu seen;
    std::optional<int> chosen = -1;
    std::thread worker;
    handler.on_tray_hook = [&](TrayAction::Kind kind) {
        if (kind != TrayAction::Kind::OpenMenu) return;
        g_close_menu = false;
        worker = std::thread([&] {
            set_current_thread_name("orlato-test-menu-reader");
            seen = read_open_menu();
            platform.post(HostMessage::Work);
            platform.post(HostMessage::WindowCommands);
            platform.post(HostMessage::Quit);
            std::this_thread::sleep_for(200ms);
            g_close_menu = true;
        });
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, &close_menu_when_asked);
        chosen = platform.tray().show_menu(test_menu());
        KillTimer(nullptr, timer);
        platform.quit();
    };

    // The shell's callback for a right click on the icon.
    const std::u16string title = utf8_to_utf16("Orlato host-" + identity.instance);
    HWND host = FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(title.c_str()));
    ASSERT_NE(host, nullptr);
    PostMessageW(host, WM_APP + 1, 0, WM_RBUTTONUP);
    {
        host_testing::Watchdog watchdog;
        EXPECT_TRUE(platform.run(handler).has_value());
        EXPECT_FALSE(watchdog.fired());
    }
    if (worker.joinable()) worker.join();

    EXPECT_EQ(handler.tray, (std::vector<TrayAction::Kind>{TrayAction::Kind::OpenMenu}));
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(handler.during_menu,
              (std::vector<HostMessage>{HostMessage::Work, HostMessage::WindowCommands, HostMessage::Quit}));
    EXPECT_TRUE(handler.messages.empty());

    EXPECT_EQ(seen.items, 5);
    EXPECT_TRUE(seen.first_grayed);
    EXPECT_EQ(seen.default_position, 2);
    EXPECT_EQ(seen.default_text, "Settings\xE2\x80\xA6");
    EXPECT_TRUE(seen.radio_marked);
    EXPECT_TRUE(seen.radio_unmarked);
    EXPECT_TRUE(seen.check_marked);
}

}  // namespace
}  // namespace orlato

// The X11 clipboard with a real clipboard manager (xfce4-clipman) running:
// what our clipboard object put back survives the object, whose connection
// (and with it the CLIPBOARD selection) goes as it ends, as when the process
// that restored the clipboard ends right afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "clipboard_support.h"
#include "support/tray_services.h"
// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include "platform/linux/x11/x11_headers.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::BusActivation;
using testing_support::TrayServices;

class ClipManagerTest : public DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_X_DISPLAY();
        if (command_output("command -v xfce4-clipman").empty()) GTEST_SKIP() << "xfce4-clipman is not installed";
        DesktopTest::SetUp();
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        // The manager keeps its settings through xfconfd, which the bus
        // starts; both stay in the test's folder.
        m_services = std::make_unique<TrayServices>(m_folder);
        ASSERT_TRUE(m_services->start_bus(BusActivation::SystemServices));
        m_manager = std::make_unique<ChildProcess>(std::vector<std::string>{"xfce4-clipman"});
        const Atom manager_selection = XInternAtom(m_display, "CLIPBOARD_MANAGER", False);
        ASSERT_TRUE(eventually([&] { return XGetSelectionOwner(m_display, manager_selection) != 0; }, 10s))
            << "xfce4-clipman took no CLIPBOARD_MANAGER";
    }
    void TearDown() override {
        m_manager.reset();
        m_services.reset();
        if (m_display != nullptr) XCloseDisplay(m_display);
        DesktopTest::TearDown();
    }

    std::uint32_t atom(const char* name) {
        return static_cast<std::uint32_t>(XInternAtom(m_display, name, False));
    }

    Display* m_display = nullptr;
    std::unique_ptr<TrayServices> m_services;
    std::unique_ptr<ChildProcess> m_manager;
};

TEST_F(ClipManagerTest, RestoredTextOutlivesItsClipboard) {
    const std::string copied = "words the user copied before dictating\nsecond line";
    {
        Result<std::unique_ptr<Clipboard>> clipboard = x11_desktop_session().open_clipboard();
        ASSERT_TRUE(clipboard) << clipboard.error().text;
        ClipboardSnapshot snapshot;
        snapshot.add({atom("UTF8_STRING"), copied});
        snapshot.add({atom("text/plain;charset=utf-8"), copied});
        snapshot.add({atom("text/html"), "<b>" + copied + "</b>"});
        ASSERT_TRUE((*clipboard)->restore_snapshot(snapshot));
        // Dropped at once: the manager has had no time of its own to copy.
    }
    EXPECT_EQ(xclip_read(m_folder, "UTF8_STRING"), copied);
    EXPECT_EQ(xclip_read(m_folder, "text/html"), "<b>" + copied + "</b>");
}

}  // namespace
}  // namespace orlato::desktop

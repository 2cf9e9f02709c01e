#pragma once
// The fixture of the X11 indicator tests. The host's side: its connection
// and a GLib context of its own as the thread's default, which the
// indicator's timers and its watch of the screen attach to. The test's own
// connection takes screenshots, makes windows and clicks.

#include <glib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop_support.h"
#include "platform/indicator.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_indicator.h"
#include "typing_support.h"
// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include "platform/linux/x11/x11_headers.h"

namespace orlato::desktop {

class IndicatorX11Fixture : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ORLATO_REQUIRE_X_DISPLAY();
        auto host = x11::open_display();
        ASSERT_TRUE(host.has_value()) << host.error().text;
        m_host = *host;
        m_test = XOpenDisplay(nullptr);
        ASSERT_NE(m_test, nullptr);
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_desktop = make_x11_indicator_desktop(m_host);
    }
    void TearDown() override {
        m_desktop.reset();
        if (m_context != nullptr) {
            g_main_context_pop_thread_default(m_context);
            g_main_context_unref(m_context);
        }
        if (m_test != nullptr) XCloseDisplay(m_test);
        if (m_host != nullptr) x11::close_display(m_host);
        DesktopTest::TearDown();
    }

    // The test's view of the indicator window: the top-level window with
    // our class name.
    Window indicator_window() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(m_test, DefaultRootWindow(m_test), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned int i = 0; i < count; ++i) {
            XClassHint hint{};
            if (XGetClassHint(m_test, children[i], &hint) == 0) continue;
            if (std::string(hint.res_name) == "orlato-indicator") found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Display* m_host = nullptr;
    Display* m_test = nullptr;
    GMainContext* m_context = nullptr;
    std::unique_ptr<IndicatorDesktop> m_desktop;
};

}  // namespace orlato::desktop

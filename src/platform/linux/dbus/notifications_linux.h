#pragma once
// The notices through org.freedesktop.Notifications on the session bus. Each
// notice replaces the previous one of ours (replaces_id is the last id), so
// notices never pile up, as Windows keeps one balloon per icon. A click on
// the last notice comes back as the server's ActionInvoked with the
// "default" action.
//
// Host thread only; ActionInvoked arrives on the thread-default main
// context of the thread that constructed the object.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/tray.h"

namespace orlato {

class DesktopNotices {
public:
    // `bus` may be null (no session bus): every notice then fails.
    DesktopNotices(GDBusConnection* bus, std::function<void()> clicked);
    ~DesktopNotices();
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

    // Waits for the server's answer (it may be started by the bus first).
    Status show(NoticeStyle style, std::string_view title, std::string_view text);

private:
    static void on_action_invoked(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                  const gchar* interface_name, const gchar* signal, GVariant* parameters,
                                  gpointer self);
    GDBusConnection* m_bus = nullptr;
    std::function<void()> m_clicked;
    guint m_subscription = 0;
    guint32 m_last_id = 0;
    // Whether the server reads the body as markup; asked until answered.
    std::optional<bool> m_body_markup;
};

// A notice of a failure that ends the program: critical urgency (2), which
// notification servers keep on screen until it is closed, and no actions,
// since nobody is left to answer a click. Any thread; waits for the
// server's answer.
Status show_failure_notice(GDBusConnection* bus, std::string_view title, std::string_view text);

}  // namespace orlato

#pragma once
// A tray that shows nothing, standing in until the StatusNotifierItem tray of
// this system is composed into the host. It takes the same arguments as that
// tray, so the host swaps one for the other in a single line.
//
// Host thread only.

#include <gio/gio.h>

#include <functional>

#include "platform/host_loop.h"
#include "platform/tray.h"

namespace orlato {

class PlaceholderTray final : public Tray {
public:
    PlaceholderTray(GDBusConnection* bus, const HostIdentity& identity,
                    std::function<void(const TrayAction&)> deliver);

    // The desktop is reported as having no tray host, which core handles
    // as it would on a desktop without one.
    Result<TrayPresence> add(TrayImage image, std::string_view tooltip) override;
    Status update(TrayImage image, std::string_view tooltip) override;
    Status re_add() override;
    void remove() override;
    void set_menu_source(std::function<Menu()> source) override;
    std::optional<int> show_menu(const Menu& menu) override;
    Status show_notice(NoticeStyle style, std::string_view title, std::string_view text) override;
};

}  // namespace orlato

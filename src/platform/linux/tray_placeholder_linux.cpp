#include "platform/linux/tray_placeholder_linux.h"

namespace orlato {

PlaceholderTray::PlaceholderTray(GDBusConnection*, const HostIdentity&, std::function<void(const TrayAction&)>) {}

Result<TrayPresence> PlaceholderTray::add(TrayImage, std::string_view) {
    return TrayPresence::NoTrayHost;
}

Status PlaceholderTray::update(TrayImage, std::string_view) {
    return {};
}

Status PlaceholderTray::re_add() {
    return {};
}

void PlaceholderTray::remove() {}

void PlaceholderTray::set_menu_source(std::function<Menu()>) {}

std::optional<int> PlaceholderTray::show_menu(const Menu&) {
    return std::nullopt;
}

Status PlaceholderTray::show_notice(NoticeStyle, std::string_view, std::string_view) {
    return {};
}

}  // namespace orlato

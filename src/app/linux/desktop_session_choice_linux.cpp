#include "app/desktop_session_choice.h"

#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato {
namespace {

bool is_set(const Environment& environment, std::string_view name) {
    const std::optional<std::string> value = environment.get(name);
    return value && !value->empty();
}

}  // namespace

Result<const DesktopSession*> choose_desktop_session(const Environment& environment) {
    if (is_set(environment, "DISPLAY")) return &x11_desktop_session();
    // A Wayland session is chosen here too, by WAYLAND_DISPLAY, once it has
    // an adapter folder; until then a Wayland desktop is served through its
    // Xwayland, which sets DISPLAY.
    return fail("Orlato needs an X11 desktop: DISPLAY is not set");
}

const DesktopSession& desktop_session_or_usual(const Environment& environment) {
    const Result<const DesktopSession*> chosen = choose_desktop_session(environment);
    return chosen ? **chosen : x11_desktop_session();
}

}  // namespace orlato

#pragma once
// The X11 desktop session: Xorg, Xwayland or Xvfb, reached through DISPLAY,
// with the session bus beside it for the tray, the notices and the caret.
// The program takes it through x11_desktop_session(); the X11 adapters'
// own tests may open its parts one by one.

#include <memory>

#include "base/error.h"
#include "platform/desktop_session.h"

namespace orlato {

const DesktopSession& x11_desktop_session();

namespace x11 {

// The host loop over the X connection, the session bus, timers and an
// eventfd. Fails with "Orlato needs an X11 desktop: DISPLAY is not set" or
// "... cannot open display NAME".
Result<std::unique_ptr<HostPlatform>> open_host_platform(const HostIdentity& identity);
// Typing through XTEST on a connection of its own. Fails with "opening the X
// display failed: " + the reason.
Result<std::unique_ptr<Desktop>> open_desktop();
// The selections on a connection of their own, served by a thread of ours.
Result<std::unique_ptr<Clipboard>> open_clipboard();
// Whether any of this process's X connections saw the server go away.
bool desktop_lost();

}  // namespace x11
}  // namespace orlato

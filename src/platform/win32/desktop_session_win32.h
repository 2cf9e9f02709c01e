#pragma once
// The Windows desktop session: every Windows session has one desktop, so the
// program always takes this one. The Windows adapters' own tests may open
// its parts one by one.

#include <memory>

#include "base/error.h"
#include "platform/desktop_session.h"

namespace orlato {

const DesktopSession& win32_desktop_session();

namespace win32 {

// Registers the host window's class and creates the hidden window.
Result<std::unique_ptr<HostPlatform>> open_host_platform(const HostIdentity& identity);
// SendInput and window messages; opening cannot fail.
Result<std::unique_ptr<Desktop>> open_desktop();
// Opened call by call; opening cannot fail.
Result<std::unique_ptr<Clipboard>> open_clipboard();
// A Windows session's desktop stays for as long as the process runs: false.
bool desktop_lost();

}  // namespace win32
}  // namespace orlato

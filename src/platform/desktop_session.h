#pragma once
// A desktop session: the services bound to the user's graphical session, as
// one value, so that the program chooses its session when it runs rather
// than when it is linked. The host loop platform carries what hangs off the
// host thread (hotkeys, the tray, the indicator's windows); the desktop
// carries typing and the window facts; the clipboard stands alone for the
// code that only copies. Each adapter folder of a session offers one
// (`x11_desktop_session()`, `win32_desktop_session()`); src/app chooses
// between them from the environment.
//
// A session is a set of factories with no state of its own: any thread may
// call them, with the thread rules of what they open.

#include <memory>
#include <string_view>

#include "base/error.h"

namespace orlato {

// Declared only, so that an adapter may name its session after the system's
// own headers (X11's macros would break the ports' enums); whoever opens a
// part includes its port (desktop.h, clipboard.h, host_loop.h).
class Clipboard;
class Desktop;
class HostPlatform;
struct HostIdentity;

struct DesktopSession {
    // The session's name for the log and for tests: "X11", "Windows".
    std::string_view name;
    // Connects the host thread to the session (X11: the display and the
    // session bus; Windows: the hidden host window). Fails with the reason in
    // plain words, such as "Orlato needs an X11 desktop: DISPLAY is not set".
    Result<std::unique_ptr<HostPlatform>> (*open_host_platform)(const HostIdentity& identity);
    // A desktop for one thread's typing and window questions. Fails when the
    // session's display cannot be reached.
    Result<std::unique_ptr<Desktop>> (*open_desktop)();
    // The clipboard for a thread that has no desktop open (a desktop hands
    // out its own). Fails when there is none (no X display).
    Result<std::unique_ptr<Clipboard>> (*open_clipboard)();
    // Whether this process has lost its connection to the session: on X11,
    // the X server went away, after which every call of a Desktop does
    // nothing and the process should end. Windows: never. Any thread.
    bool (*desktop_lost)();
};

}  // namespace orlato

#include "app/desktop_session_choice.h"

#include "platform/win32/desktop_session_win32.h"

namespace orlato {

// Every Windows session has its one desktop, whatever the environment says.
Result<const DesktopSession*> choose_desktop_session(const Environment&) { return &win32_desktop_session(); }

const DesktopSession& desktop_session_or_usual(const Environment&) { return win32_desktop_session(); }

}  // namespace orlato

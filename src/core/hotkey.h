#pragma once
// A key combination and its text form ("Ctrl+Alt+Space", "F1"). Key codes are
// Windows virtual-key codes on every system, so a settings file means the same
// everywhere; the X11 adapter translates them to keysyms. The value itself is
// the hotkey port's (platform/hotkeys.h). Pure functions; any thread.

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/hotkeys.h"

namespace orlato {

std::string format_hotkey(const Hotkey& hotkey);
// The error's text is the whole input text.
Result<Hotkey> parse_hotkey(std::string_view text);

}  // namespace orlato

#pragma once
// Opening a web address in the user's default browser. Windows: the shell's
// "open" verb, shown normally. Linux: xdg-open, started without a shell and
// given the address as its one argument.
//
// Any thread; on Windows call it from the host's user-interface thread, as
// the shell may need a message loop for some handlers.

#include <string_view>

#include "base/error.h"

namespace orlato {

// Fails with the system's reason when the browser could not be asked to open
// the address.
Status open_in_browser(std::string_view address);

}  // namespace orlato

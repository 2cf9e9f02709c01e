#pragma once
// Opening a web address in the user's default browser, and a file or folder
// with the program the system uses for it. Windows: the shell's
// "open" verb, shown normally. Linux: xdg-open, started without a shell and
// given the address as its one argument.
//
// Any thread; on Windows call it from the host's user-interface thread, as
// the shell may need a message loop for some handlers.

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace orlato {

// Fails with the system's reason when the browser could not be asked to open
// the address.
Status open_in_browser(std::string_view address);

// Opens a file with the system's handler for its type (a text editor for
// settings.ini) or a folder in the file manager, the same way: the shell's
// "open" verb, or xdg-open with the path as its one argument. Fails with the
// system's reason.
Status open_file_with_system(const std::filesystem::path& path);

}  // namespace orlato

#pragma once
// Putting a file on the clipboard as a file, ready to be pasted into a chat
// or a folder (a saved voice memo). Windows: the dropped-file list format.
// X11: text/uri-list and x-special/gnome-copied-files, served from the
// CLIPBOARD selection by a thread of the process until another program takes
// the clipboard.

#include <filesystem>

#include "base/error.h"

namespace orlato {

// The file must be given by its full path. Errors are the system's reason.
Status put_file_on_clipboard(const std::filesystem::path& file);

}  // namespace orlato

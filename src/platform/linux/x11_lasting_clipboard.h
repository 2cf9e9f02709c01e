#pragma once
// The clipboard owner for what the user means to keep after the thread that
// put it there has ended: an action's copied output, a saved memo as a file.
// X11 keeps no clipboard data itself, so one serving thread of this process,
// "orlato-clipboard-kept", answers for it until another program takes the
// clipboard; each new entry replaces the one served before.

#include <functional>
#include <vector>

#include "base/error.h"
#include "platform/linux/x11_clipboard_server.h"
#include "platform/linux/x11_connection.h"

namespace orlato::x11 {

// The atoms every entry may use: the common ones and those of copied files.
struct LastingAtoms {
    Atoms common;
    Atom uri_list = None;            // text/uri-list
    Atom gnome_copied_files = None;  // x-special/gnome-copied-files
    Atom text_plain = None;          // text/plain
};

// Serves the targets made from the atoms. False when the X server gave the
// clipboard to another program instead; an error when there is no display
// (the start is tried again on the next call). Any thread.
Result<bool> serve_lasting(const std::function<std::vector<ServedTarget>(const LastingAtoms&)>& make_targets);

}  // namespace orlato::x11

#pragma once
// Putting text on the clipboard as an ordinary copy the user means to keep:
// unlike Desktop::put_clipboard_text, the text is not marked for clipboard
// history and monitors to ignore. Windows: CF_UNICODETEXT. X11: the CLIPBOARD
// selection, served by a thread of this process until another program takes
// the clipboard.
//
// Any thread.

#include <string_view>

#include "base/error.h"

namespace orlato {

// Puts the text (UTF-8) on the clipboard. Windows keeps it as it is; X11
// turns CR LF into LF, the line break its programs expect. Fails with the
// system's reason.
Status put_clipboard_plain_text(std::string_view utf8);

}  // namespace orlato

#pragma once
// The text caret of the focused field, asked of the accessibility bus
// (AT-SPI): the active window's focused object, its caret offset and the
// screen extents of the character there. Any thread: libatspi is not
// thread-safe, so every call into it holds one process-wide lock. The first
// call connects to the accessibility bus; when there is none, or the first
// call finds none, every call answers nothing.

#include <chrono>
#include <optional>

#include "platform/indicator.h"

namespace orlato {

// How long one question to another program may take; a program that hangs
// costs a lookup this much per question, never more.
inline constexpr std::chrono::milliseconds k_accessibility_call_timeout{500};

// The caret as a thin rectangle at the insertion point with the line's
// height, or nothing when no focused text with a caret was found.
std::optional<ScreenRect> find_accessible_caret();

}  // namespace orlato

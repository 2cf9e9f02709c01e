#pragma once
// A key combination and its text form ("Ctrl+Alt+Space", "F1"). Key codes are
// Windows virtual-key codes on every system, so a settings file means the same
// everywhere; the X11 adapter translates them to keysyms. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

struct Hotkey {
    std::uint16_t key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool win = false;
    bool operator==(const Hotkey&) const = default;
};

std::string format_hotkey(const Hotkey& hotkey);
// The error's text is the whole input text.
Result<Hotkey> parse_hotkey(std::string_view text);

}  // namespace orlato

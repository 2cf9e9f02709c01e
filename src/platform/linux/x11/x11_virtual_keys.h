#pragma once
// Windows virtual-key codes, which the settings file stores on every system,
// as X keysyms. The hotkeys grab the key codes that carry these symbols on
// the keyboard map of the moment.

#include "platform/linux/x11/x11_headers.h"

#include <cstdint>
#include <vector>

namespace orlato::x11 {

// The symbols a virtual-key code stands for, the usual one first; empty for
// a code that has no counterpart on X (mouse buttons, IME keys and the like).
// A key with two symbols (Enter and the keypad's Enter, either Shift) counts
// as down when any of them is.
std::vector<KeySym> keysyms_of_virtual_key(std::uint16_t key);

}  // namespace orlato::x11

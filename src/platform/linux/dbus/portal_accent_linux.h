#pragma once
// The user's accent colour as the desktop portal tells it (the setting
// "accent-color" of the namespace "org.freedesktop.appearance"), read over
// the session bus. Any thread; each call makes a connection of its own, so
// that no shared bus can end the process when the bus goes away.

#include <chrono>
#include <optional>

#include "platform/indicator.h"

namespace orlato {

// How long the portal may take to answer before the colour counts as unset.
inline constexpr std::chrono::milliseconds k_portal_timeout{200};

// The colour, or nothing when there is no session bus, no portal, no such
// setting, a slow answer or values outside 0 to 1.
std::optional<RgbColour> read_portal_accent_colour();

}  // namespace orlato

#pragma once
// The listening indicator's desktop on X11: indicator windows on the host's
// own connection, the monitors from RandR, the foreground window, the accent
// colour from the desktop portal and caret trackers that ask the
// accessibility bus (AT-SPI) for the caret of the focused text.
//
// Host thread only: `display` is the host thread's connection, which the
// host's GLib loop reads, and the indicators' timers run on that thread's
// default GLib context. Each caret tracker opens a connection of its own
// for its thread.

#include "platform/indicator.h"
#include "platform/linux/x11/x11_headers.h"

#include <memory>

namespace orlato {

std::unique_ptr<IndicatorDesktop> make_x11_indicator_desktop(Display* display);

// The lookup a caret tracker makes, on the calling thread with the
// connection given: the focused text's caret when the accessibility bus
// knows one inside the foreground window, else the foreground window, else
// nothing.
CaretLookup look_up_caret(Display* display);

}  // namespace orlato

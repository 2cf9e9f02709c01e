#pragma once
// What every X11 adapter shares: opening a connection safely, trapping the
// errors of single calls, the atoms the adapters use, reading and writing
// window properties, and waiting for one event with a time limit.
//
// Each Display connection is used by one thread at a time. Xlib is put into
// its thread-safe mode once, before the first connection, because the
// clipboard is served from a thread of its own with a second connection.

#include "platform/linux/x11/x11_headers.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato::x11 {

// Opens a connection to the display named by DISPLAY. The first call also
// makes Xlib thread-safe and installs the error handler below. Fails with
// "opening the X display failed: " and the reason.
Result<Display*> open_display();

// Closes a connection that open_display made, lost or not.
void close_display(Display* display);

// Xlib's handlers for a lost connection (the X server ended or was killed)
// print a line and end the process. Every connection of open_display has
// handlers of ours instead, which note the loss and return; Xlib's call
// then returns with nothing done, and so does every later call on that
// connection. Code that waits on
// a connection asks display_lost() and stops waiting; the owner decides how
// to end. Any thread.
bool display_lost(Display* display);
// Whether any connection of this process has been lost.
bool any_display_lost();

// Xlib's own error handler ends the process on any protocol error, such as
// BadWindow for a window that has just been closed. Ours records the error
// for the trap of the calling thread and otherwise ignores it.
//
// A trap catches the errors of the calls made while it lives:
//     ErrorTrap trap(display);
//     XGetWindowAttributes(display, window, &attributes);
//     if (trap.failed()) ...
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to answer every call so far (XSync) and tells
    // whether any of them failed.
    bool failed();

private:
    Display* m_display;
    unsigned char m_outer;
};

// Atoms the adapters use, interned in one round trip.
struct Atoms {
    Atom clipboard = None, primary = None, targets = None, multiple = None, timestamp = None;
    Atom clipboard_manager = None, atom_pair = None;
    Atom save_targets = None, delete_ = None, insert_selection = None, insert_property = None;
    Atom incr = None, utf8_string = None, text = None, text_plain_utf8 = None, password_hint = None;
    Atom net_active_window = None, net_wm_pid = None, wm_state = None, wm_client_machine = None;
    Atom transfer = None;  // the property our requests receive their data in

    static Atoms intern(Display* display);
};

// A property's value with its type and format. The bytes are in the wire
// form: for format 16 and 32 each item is 2 or 4 bytes in the machine's
// order (Xlib itself hands 32-bit items over as longs).
struct Property {
    Atom type = None;
    int format = 8;
    std::string bytes;
};

enum class PropertyRead { Ok, Missing, TooLarge };

// Reads a whole property of a window, deleting it afterwards when asked (so
// that an incremental transfer goes on). Larger than `limit` bytes gives
// TooLarge and leaves the value unread.
PropertyRead read_property(Display* display, Window window, Atom name, bool remove, std::size_t limit,
                           Property& out);

// Writes a property from the wire form (see Property), replacing it.
void write_property(Display* display, Window window, Atom name, const Property& value);
void write_property(Display* display, Window window, Atom name, Atom type, int format,
                    std::string_view bytes);

using Deadline = std::chrono::steady_clock::time_point;

// Waits for the first event that matches, leaving all others in the queue.
// False when the deadline passes first.
bool wait_for_event(Display* display, Deadline deadline, const std::function<bool(const XEvent&)>& match,
                    XEvent& out);

}  // namespace orlato::x11

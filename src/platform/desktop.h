#pragma once
// The desktop as the typing and selection code sees it: windows, key states,
// synthetic input and the clipboard. The behaviour (when to queue, when to
// paste, how long to wait) is in core/typing; an implementation only carries
// out single operations. One implementation per desktop session, opened
// through its DesktopSession (platform/desktop_session.h), and a fake for tests.
//
// Used from one thread at a time (the dictation session, or the thread that
// waits for a window); an implementation may run threads of its own, such as
// the one that serves the clipboard contents on X11.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/clipboard.h"
#include "platform/key_events.h"

namespace orlato {

// A window of the desktop: a window handle on Windows, an X window id on X11.
using WindowHandle = std::uint64_t;
inline constexpr WindowHandle k_no_window = 0;

// Typing into a window that is not in front, and the replace-selection
// message of an edit control: window messages, which only Windows has. A
// desktop that offers them returns this from Desktop::window_messages(); the
// typing code holds text back until its window is in front where none is
// offered (X11, whose synthetic events sent to a window behind are marked as
// such and ignored by most programs).
class WindowMessages {
public:
    virtual ~WindowMessages() = default;
    // Each message with a 2,000 ms time-out. Messages carry no key state, so
    // only Press and Character events can go this way. False when the window
    // did not take a message in time, or an event cannot be sent as messages.
    virtual bool type_by_messages(WindowHandle focus, const std::vector<KeyEvent>& events) = 0;
    // The replace-selection message (undo allowed) to an edit control, with
    // the text's line breaks made the control's own. False when it failed or
    // timed out.
    virtual bool replace_in_edit_control(WindowHandle focus, std::string_view text) = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // --- windows
    // The window in front (Windows: the foreground window; X11: the top-level
    // window that holds the input focus, else _NET_ACTIVE_WINDOW).
    virtual WindowHandle foreground_window() = 0;
    // The top-level ancestor of a window (itself when it is top-level).
    virtual WindowHandle root_window(WindowHandle window) = 0;
    virtual bool window_exists(WindowHandle window) = 0;
    // The thread that owns a window (X11 has none: the top-level window
    // stands in for it), and the window that has the keyboard focus in that
    // thread (k_no_window when that cannot be told). Any desktop can answer:
    // one without such threads names the window itself and its focus.
    virtual std::uint64_t window_thread(WindowHandle window) = 0;
    virtual WindowHandle thread_focus(std::uint64_t thread) = 0;
    // The class name, read with up to 128 UTF-16 units (X11: the class part
    // of WM_CLASS), as UTF-8.
    virtual std::string class_name(WindowHandle window) = 0;
    // The lower-case file name of the program that owns the window, such as
    // "excel.exe" (X11: from _NET_WM_PID); empty when unknown.
    virtual std::string process_name(WindowHandle window) = 0;

    // --- keyboard
    // Whether the key or mouse button is down now.
    virtual bool key_down(Key key) = 0;
    // The events as synthetic input for the window in front, in one batch
    // and in the order given.
    virtual InputResult send_input(const std::vector<KeyEvent>& events) = 0;
    // One batch: Control down, the key down and up, Control up.
    virtual void press_ctrl_chord(Key key) = 0;

    // Window messages to a window that is not in front, or null when this
    // desktop has none. It lives as long as the desktop.
    virtual WindowMessages* window_messages() { return nullptr; }

    // --- clipboard
    // The clipboard, used from the same thread as the desktop; it lives as
    // long as the desktop.
    virtual Clipboard& clipboard() = 0;

    // --- time, so that the waits of the core can run on a fake clock in tests
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

}  // namespace orlato

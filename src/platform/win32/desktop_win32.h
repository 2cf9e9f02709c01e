#pragma once
// The Windows desktop: windows and their focus, key states, synthetic input,
// typing by window messages and the clipboard, one call each. The rules of
// when to use which (queueing, pasting, waiting) are in core/typing.
//
// Used from one thread at a time, like every Desktop. The clipboard is opened
// without an owner window and held open only within one call.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/win32/clipboard_win32.h"

namespace orlato {

// Every window message that typing by messages sends waits at most this long
// and gives up at once on a window the system considers hung.
inline constexpr UINT k_message_timeout_ms = 2000;

// The virtual-key code of a key.
WORD virtual_key_of(Key key);

class DesktopWin32 final : public Desktop, public WindowMessages {
public:
    WindowHandle foreground_window() override;
    WindowHandle root_window(WindowHandle window) override;
    bool window_exists(WindowHandle window) override;
    std::uint64_t window_thread(WindowHandle window) override;
    WindowHandle thread_focus(std::uint64_t thread) override;
    std::string class_name(WindowHandle window) override;
    std::string process_name(WindowHandle window) override;

    bool key_down(Key key) override;
    InputResult send_input(const std::vector<KeyEvent>& events) override;
    WindowMessages* window_messages() override { return this; }
    bool type_by_messages(WindowHandle focus, const std::vector<KeyEvent>& events) override;
    bool replace_in_edit_control(WindowHandle focus, std::string_view text) override;
    void press_ctrl_chord(Key key) override;

    Clipboard& clipboard() override { return m_clipboard; }

    std::chrono::steady_clock::time_point now() override;
    void sleep_for(std::chrono::milliseconds duration) override;

private:
    ClipboardWin32 m_clipboard;
};

// Window handles travel through the portable code as numbers.
inline HWND to_hwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
inline WindowHandle from_hwnd(HWND window) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

}  // namespace orlato

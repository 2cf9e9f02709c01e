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

// The error of a text whose events do not fit in one synthetic-input call,
// as the user reads it after "text injection failed: ". (A window that
// refuses typed messages gives the typer's k_target_refused.)
inline constexpr std::string_view k_text_too_long = "text is too long to type in one call";

// Every window message that typing by messages sends waits at most this long
// and gives up at once on a window the system considers hung.
inline constexpr UINT k_message_timeout_ms = 2000;

// The modifier keys released before synthetic typing, in this order: left and
// right Shift, Ctrl, Alt, then the left and right Windows keys.
inline constexpr int k_released_modifiers[] = {vk::left_shift, vk::right_shift,   vk::left_control,
                                               vk::right_control, vk::left_alt, vk::right_alt,
                                               vk::left_win,    vk::right_win};

class DesktopWin32 final : public Desktop {
public:
    WindowHandle foreground_window() override;
    WindowHandle root_window(WindowHandle window) override;
    bool window_exists(WindowHandle window) override;
    std::uint64_t window_thread(WindowHandle window) override;
    WindowHandle thread_focus(std::uint64_t thread) override;
    std::string class_name(WindowHandle window) override;
    std::string process_name(WindowHandle window) override;

    bool key_down(int virtual_key) override;
    Status send_input(std::size_t erase, const std::vector<KeyItem>& items, bool soft_breaks) override;
    bool types_by_messages() const override { return true; }
    Status type_by_messages(WindowHandle focus, std::size_t erase, const std::vector<KeyItem>& items) override;
    bool replace_in_edit_control(WindowHandle focus, const std::u16string& text) override;
    void press_ctrl_chord(int virtual_key) override;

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

// Typing on Windows: synthetic input for the window in front, window messages
// for a window that is no longer in front, the edit control's
// replace-selection message, and the Ctrl chords of copy and paste.

#include <limits>

#include "base/unicode.h"
#include "platform/win32/com_util.h"
#include "platform/win32/desktop_win32.h"

namespace orlato {
namespace {

// Scan codes of the keys typed by messages; a program that looks at the
// lParam sees what a real keyboard would have given it.
constexpr UINT k_scan_backspace = 0x0E;
constexpr UINT k_scan_enter = 0x1C;
constexpr UINT k_scan_tab = 0x0F;

// lParam of a key-down or character message: the scan code and a repeat
// count of 1. The key-up also has the previous-state and transition bits.
constexpr LPARAM key_down_lparam(UINT scan) { return static_cast<LPARAM>((scan << 16) + 1); }
constexpr LPARAM key_up_lparam(UINT scan) { return static_cast<LPARAM>((scan << 16) + 0xC0000001u); }

// One keyboard message as typing by messages sends it to the focus window.
struct KeyMessage {
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};

INPUT key_event(WORD virtual_key, WORD scan, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

void add_press(std::vector<INPUT>& events, WORD virtual_key, WORD scan) {
    events.push_back(key_event(virtual_key, scan, 0));
    events.push_back(key_event(virtual_key, scan, KEYEVENTF_KEYUP));
}

std::vector<KeyMessage> key_messages(WPARAM virtual_key, WPARAM character, UINT scan) {
    return {{WM_KEYDOWN, virtual_key, key_down_lparam(scan)},
            {WM_CHAR, character, key_down_lparam(scan)},
            {WM_KEYUP, virtual_key, key_up_lparam(scan)}};
}

// The system's reason for a refused batch, empty when it gave none.
std::string refusal_reason(DWORD code) {
    if (code == 0) return {};
    return hresult_reason(HRESULT_FROM_WIN32(code));
}

// The UTF-16 code units of a code point: one, or a surrogate pair.
std::u16string units_of(char32_t code_point) {
    if (code_point < 0x10000) return std::u16string(1, static_cast<char16_t>(code_point));
    const char32_t v = code_point - 0x10000;
    return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

bool send_message(HWND window, const KeyMessage& message) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, message.message, message.wparam, message.lparam, SMTO_ABORTIFHUNG,
                               k_message_timeout_ms, &result) != 0;
}

// How many events a batch sends: one per key down or up, two per press
// (times its repeat count) and per UTF-16 code unit of a character. Counted
// without building them, and saturating instead of wrapping, so that an absurd
// repeat count is caught before any memory is used.
std::uint64_t input_event_count(const std::vector<KeyEvent>& events) {
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t count = 0;
    auto add = [&](std::uint64_t per, std::uint64_t times) {
        if (times != 0 && per > (k_max - count) / times) {
            count = k_max;
        } else {
            count += per * times;
        }
    };
    for (const KeyEvent& event : events) {
        switch (event.kind) {
        case KeyEvent::Kind::Press:
            add(2, event.times);
            break;
        case KeyEvent::Kind::Character:
            add(2, event.code_point >= 0x10000 ? 2 : 1);
            break;
        case KeyEvent::Kind::Down:
        case KeyEvent::Kind::Up:
            add(1, 1);
            break;
        }
    }
    return count;
}

// The scan code a real keyboard gives with the key; programs that look at it
// see Backspace as the real key. Enter and Tab go out without one, as they
// always have.
WORD input_scan_of(Key key) { return key == Key::Backspace ? static_cast<WORD>(k_scan_backspace) : 0; }

std::vector<INPUT> input_events(const std::vector<KeyEvent>& events, std::uint64_t count) {
    std::vector<INPUT> inputs;
    inputs.reserve(static_cast<std::size_t>(count));
    for (const KeyEvent& event : events) {
        switch (event.kind) {
        case KeyEvent::Kind::Press:
            for (std::size_t i = 0; i < event.times; ++i)
                add_press(inputs, virtual_key_of(event.key), input_scan_of(event.key));
            break;
        case KeyEvent::Kind::Down:
            inputs.push_back(key_event(virtual_key_of(event.key), 0, 0));
            break;
        case KeyEvent::Kind::Up:
            inputs.push_back(key_event(virtual_key_of(event.key), 0, KEYEVENTF_KEYUP));
            break;
        case KeyEvent::Kind::Character:
            // A Unicode event carries the code unit in the scan code field and
            // arrives as VK_PACKET, whatever the keyboard layout.
            for (const char16_t unit : units_of(event.code_point)) {
                inputs.push_back(key_event(0, unit, KEYEVENTF_UNICODE));
                inputs.push_back(key_event(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
            }
            break;
        }
    }
    return inputs;
}

// The messages of one key event: Backspace, Enter and Tab as key down,
// character and key up; a character as one character message per code unit
// with a repeat count of 1. Nothing for what messages cannot carry.
std::vector<KeyMessage> event_messages(const KeyEvent& event) {
    if (event.kind == KeyEvent::Kind::Character) {
        std::vector<KeyMessage> messages;
        for (const char16_t unit : units_of(event.code_point)) messages.push_back({WM_CHAR, unit, 1});
        return messages;
    }
    if (event.kind != KeyEvent::Kind::Press) return {};
    switch (event.key) {
    case Key::Backspace:
        return key_messages(VK_BACK, L'\b', k_scan_backspace);
    case Key::Enter:
        return key_messages(VK_RETURN, L'\r', k_scan_enter);
    case Key::Tab:
        return key_messages(VK_TAB, L'\t', k_scan_tab);
    default:
        return {};
    }
}

}  // namespace

WORD virtual_key_of(Key key) {
    switch (key) {
    case Key::LeftButton: return VK_LBUTTON;
    case Key::RightButton: return VK_RBUTTON;
    case Key::MiddleButton: return VK_MBUTTON;
    case Key::Backspace: return VK_BACK;
    case Key::Tab: return VK_TAB;
    case Key::Enter: return VK_RETURN;
    case Key::Delete: return VK_DELETE;
    case Key::Shift: return VK_SHIFT;
    case Key::Control: return VK_CONTROL;
    case Key::Alt: return VK_MENU;
    case Key::LeftShift: return VK_LSHIFT;
    case Key::RightShift: return VK_RSHIFT;
    case Key::LeftControl: return VK_LCONTROL;
    case Key::RightControl: return VK_RCONTROL;
    case Key::LeftAlt: return VK_LMENU;
    case Key::RightAlt: return VK_RMENU;
    case Key::LeftWin: return VK_LWIN;
    case Key::RightWin: return VK_RWIN;
    case Key::PageUp: return VK_PRIOR;
    case Key::PageDown: return VK_NEXT;
    case Key::End: return VK_END;
    case Key::Home: return VK_HOME;
    case Key::Left: return VK_LEFT;
    case Key::Up: return VK_UP;
    case Key::Right: return VK_RIGHT;
    case Key::Down: return VK_DOWN;
    case Key::C: return 'C';
    case Key::V: return 'V';
    }
    return 0;
}

InputResult DesktopWin32::send_input(const std::vector<KeyEvent>& events) {
    const std::uint64_t count = input_event_count(events);
    if (count > std::numeric_limits<UINT>::max())
        return std::unexpected(InputFailure::because(InputFailure::Reason::TooManyEvents));
    if (count == 0) return {};
    std::vector<INPUT> inputs = input_events(events, count);
    const UINT sent = static_cast<UINT>(inputs.size());
    SetLastError(0);
    const UINT accepted = SendInput(sent, inputs.data(), sizeof(INPUT));
    if (accepted < sent) {
        const DWORD code = GetLastError();
        return std::unexpected(
            InputFailure::not_all_accepted(accepted, sent, refusal_reason(code)));
    }
    return {};
}

bool DesktopWin32::type_by_messages(WindowHandle focus, const std::vector<KeyEvent>& events) {
    if (focus == k_no_window) return false;
    const HWND window = to_hwnd(focus);
    for (const KeyEvent& event : events) {
        const std::vector<KeyMessage> messages = event_messages(event);
        if (messages.empty()) return false;
        const std::size_t times = event.kind == KeyEvent::Kind::Press ? event.times : 1;
        for (std::size_t i = 0; i < times; ++i)
            for (const KeyMessage& message : messages)
                if (!send_message(window, message)) return false;
    }
    return true;
}

bool DesktopWin32::replace_in_edit_control(WindowHandle focus, std::string_view text) {
    if (focus == k_no_window) return false;
    // An edit control shows a line break only as CR LF.
    const std::u16string units = utf16_with_crlf(text);
    DWORD_PTR result = 0;
    // wParam TRUE keeps the replacement undoable. The system copies the text
    // into the target's process for this message.
    return SendMessageTimeoutW(to_hwnd(focus), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(units.c_str()),
                               SMTO_ABORTIFHUNG, k_message_timeout_ms, &result) != 0;
}

void DesktopWin32::press_ctrl_chord(Key key) {
    const WORD virtual_key = virtual_key_of(key);
    INPUT events[4] = {key_event(VK_CONTROL, 0, 0), key_event(virtual_key, 0, 0),
                       key_event(virtual_key, 0, KEYEVENTF_KEYUP), key_event(VK_CONTROL, 0, KEYEVENTF_KEYUP)};
    SendInput(4, events, sizeof(INPUT));
}

}  // namespace orlato

// Windows, their threads, focus, class and program names, key states and the
// clock of the Windows desktop. Typing is in desktop_win32_input.cpp, the
// clipboard in clipboard_win32.cpp.

#include "platform/win32/desktop_win32.h"
#include "platform/win32/desktop_session_win32.h"

#include <thread>

#include "base/unicode.h"

namespace orlato {
namespace {

// Class names are compared against short fixed names, so 128 units is ample;
// a longer name is cut, which can only make it differ from all of them.
constexpr int k_class_name_units = 128;

// Closes a process handle when it goes out of scope.
class ProcessHandle {
public:
    explicit ProcessHandle(HANDLE handle) : m_handle(handle) {}
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle() {
        if (m_handle != nullptr) CloseHandle(m_handle);
    }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

std::string narrow_units(const wchar_t* units, std::size_t count) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(units), count));
}

}  // namespace

WindowHandle DesktopWin32::foreground_window() { return from_hwnd(GetForegroundWindow()); }

WindowHandle DesktopWin32::root_window(WindowHandle window) {
    if (window == k_no_window) return k_no_window;
    return from_hwnd(GetAncestor(to_hwnd(window), GA_ROOT));
}

bool DesktopWin32::window_exists(WindowHandle window) {
    return window != k_no_window && IsWindow(to_hwnd(window)) != FALSE;
}

std::uint64_t DesktopWin32::window_thread(WindowHandle window) {
    if (window == k_no_window) return 0;
    return GetWindowThreadProcessId(to_hwnd(window), nullptr);
}

WindowHandle DesktopWin32::thread_focus(std::uint64_t thread) {
    if (thread == 0 || thread > MAXDWORD) return k_no_window;
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(static_cast<DWORD>(thread), &info)) return k_no_window;
    return from_hwnd(info.hwndFocus);
}

std::string DesktopWin32::class_name(WindowHandle window) {
    if (window == k_no_window) return {};
    wchar_t buffer[k_class_name_units];
    int length = GetClassNameW(to_hwnd(window), buffer, k_class_name_units);
    if (length <= 0) return {};
    return narrow_units(buffer, static_cast<std::size_t>(length));
}

std::string DesktopWin32::process_name(WindowHandle window) {
    if (window == k_no_window) return {};
    DWORD process_id = 0;
    if (GetWindowThreadProcessId(to_hwnd(window), &process_id) == 0 || process_id == 0) return {};
    // The limited right is enough for the image name and is granted for
    // elevated programs too, which the full query right is not.
    ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (process.get() == nullptr) return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) {
            path.resize(length);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    std::size_t slash = path.find_last_of(L"\\/");
    std::wstring_view file = slash == std::wstring::npos ? std::wstring_view(path)
                                                         : std::wstring_view(path).substr(slash + 1);
    return to_lower(narrow_units(file.data(), file.size()));
}

bool DesktopWin32::key_down(Key key) {
    // The high bit tells whether the key is down now; the low bit (pressed
    // since the last call) is shared with every other caller and means nothing.
    return (static_cast<unsigned short>(GetAsyncKeyState(virtual_key_of(key))) & 0x8000u) != 0;
}

std::chrono::steady_clock::time_point DesktopWin32::now() { return std::chrono::steady_clock::now(); }

void DesktopWin32::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Result<std::unique_ptr<Desktop>> win32::open_desktop() {
    // Every Windows session has a desktop; the calls above fail one by one
    // (and say so) when, for instance, a service runs without one.
    return std::unique_ptr<Desktop>(std::make_unique<DesktopWin32>());
}

bool win32::desktop_lost() {
    // A Windows session's desktop stays for as long as the process runs.
    return false;
}

const DesktopSession& win32_desktop_session() {
    static constexpr DesktopSession session{"Windows", win32::open_host_platform, win32::open_desktop,
                                            win32::open_clipboard, win32::desktop_lost};
    return session;
}

}  // namespace orlato

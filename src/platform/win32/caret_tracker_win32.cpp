#include "platform/win32/caret_tracker_win32.h"

#include <windows.h>

#include <oleacc.h>

#include <memory>
#include <optional>

#include "platform/shared/caret_tracker_thread.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

ScreenRect screen_rect(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// The caret the thread of the window reports itself: the system caret that
// standard edit controls and most native programs create.
std::optional<ScreenRect> system_caret(const GUITHREADINFO& info) {
    if (info.hwndCaret == nullptr || IsRectEmpty(&info.rcCaret)) return std::nullopt;
    // The rectangle is in the caret window's client coordinates.
    POINT top_left{info.rcCaret.left, info.rcCaret.top};
    POINT bottom_right{info.rcCaret.right, info.rcCaret.bottom};
    if (!ClientToScreen(info.hwndCaret, &top_left) || !ClientToScreen(info.hwndCaret, &bottom_right))
        return std::nullopt;
    return ScreenRect{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
}

// The caret as the window's accessibility object tells it: browsers and
// programs that draw their own text have no system caret but report this.
std::optional<ScreenRect> accessible_caret(HWND window) {
    // The query is a message to the window's thread. A window of our own
    // process (the host's window is in front while its tray menu is open)
    // would make the tracker wait on the host thread, and a program that
    // has stopped answering would hold the tracker for as long as it hangs,
    // its later lookups with it. Neither is asked; our windows hold no text
    // caret anyway.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || IsHungAppWindow(window)) return std::nullopt;
    ComPtr<IAccessible> caret;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CARET), IID_IAccessible,
                                          caret.put_void())) ||
        !caret)
        return std::nullopt;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;
    if (FAILED(caret->accLocation(&left, &top, &width, &height, self))) return std::nullopt;
    // Programs without a caret answer with an empty place at the origin.
    if (height < 1 || (left == 0 && top == 0)) return std::nullopt;
    return ScreenRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + width),
                      static_cast<int>(top + height)};
}

CaretLookup look_up_caret() {
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) return {};
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    const bool have_info = GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info) != 0;
    if (have_info) {
        if (auto caret = system_caret(info)) return {CaretLookup::Kind::Caret, *caret};
    }
    HWND focus = have_info && info.hwndFocus != nullptr ? info.hwndFocus : foreground;
    if (auto caret = accessible_caret(focus)) return {CaretLookup::Kind::Caret, *caret};
    RECT window{};
    if (GetWindowRect(foreground, &window)) return {CaretLookup::Kind::Window, screen_rect(window)};
    return {};
}

}  // namespace

std::unique_ptr<CaretTracker> start_win32_caret_tracker() {
    return start_threaded_caret_tracker([] {
        // The accessibility objects of other programs come through COM, set
        // up on the tracker's thread at its first request only: a tracker
        // that is never asked costs no apartment.
        auto com = std::make_shared<ComScope>();
        return [com] { return look_up_caret(); };
    });
}

}  // namespace orlato

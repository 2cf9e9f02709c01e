#include "platform/win32/tray_menu_win32.h"

#include <algorithm>
#include <string>

#include "base/unicode.h"
#include "platform/win32/monitor_dpi_win32.h"

namespace orlato {
namespace {

constexpr UINT k_default_dpi = 96;

std::wstring wide_text(const std::string& text) {
    const std::u16string wide = utf8_to_utf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// Appends the items to the menu; false when a submenu could not be made, in
// which case the caller drops the whole menu.
bool append_items(HMENU menu, const Menu& items) {
    UINT position = 0;
    for (const MenuItem& item : items) {
        const UINT grayed = item.grayed ? MF_GRAYED : 0;
        if (item.kind == MenuItemKind::Separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else if (item.kind == MenuItemKind::Submenu) {
            HMENU submenu = CreatePopupMenu();
            if (submenu == nullptr) return false;
            // Once appended, the submenu is destroyed with its parent.
            if (!AppendMenuW(menu, MF_POPUP | MF_STRING | grayed, reinterpret_cast<UINT_PTR>(submenu),
                             wide_text(item.text).c_str())) {
                DestroyMenu(submenu);
                return false;
            }
            if (!append_items(submenu, item.children)) return false;
        } else {
            const UINT checked = item.mark == MenuMark::Check && item.marked ? MF_CHECKED : 0;
            AppendMenuW(menu, MF_STRING | grayed | checked, static_cast<UINT_PTR>(item.id),
                        wide_text(item.text).c_str());
            // By position: one id may stand on several lines of the menu.
            if (item.mark == MenuMark::Radio && item.marked)
                CheckMenuRadioItem(menu, position, position, position, MF_BYPOSITION);
        }
        if (item.is_default) SetMenuDefaultItem(menu, position, TRUE);
        ++position;
    }
    return true;
}

UINT monitor_dpi(HMONITOR monitor) {
    return effective_monitor_dpi(monitor).value_or(k_default_dpi);
}

// Menus follow the system's dark or light mode through two exports of
// uxtheme.dll that have no names, only the ordinals 135 (set the preferred
// mode; 1 follows the system) and 136 (flush the menu themes). Both or none
// are called.
void prepare_dark_menus() {
    using SetPreferredMode = int(WINAPI*)(int);
    using FlushMenuThemes = void(WINAPI*)();
    struct Exports {
        SetPreferredMode set_mode = nullptr;
        FlushMenuThemes flush = nullptr;
    };
    static const Exports exports = [] {
        Exports found;
        HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
        if (uxtheme == nullptr) return found;
        FARPROC set_mode = GetProcAddress(uxtheme, MAKEINTRESOURCEA(135));
        FARPROC flush = GetProcAddress(uxtheme, MAKEINTRESOURCEA(136));
        if (set_mode == nullptr || flush == nullptr) return found;
        found.set_mode = reinterpret_cast<SetPreferredMode>(reinterpret_cast<void (*)()>(set_mode));
        found.flush = reinterpret_cast<FlushMenuThemes>(reinterpret_cast<void (*)()>(flush));
        return found;
    }();
    if (exports.set_mode == nullptr) return;
    exports.set_mode(1);
    exports.flush();
}

PixelRect pixel_rect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

MenuPlacement place_menu(long x, long y, const PixelRect& monitor, const PixelRect& work, unsigned dpi) {
    const long margin = static_cast<long>(std::clamp(dpi, 96u, 960u) / 12);
    PixelRect area = work;
    if (work.left != monitor.left) area.left += margin;
    if (work.top != monitor.top) area.top += margin;
    if (work.right != monitor.right) area.right -= margin;
    if (work.bottom != monitor.bottom) area.bottom -= margin;
    MenuPlacement placement;
    placement.x = std::clamp(x, area.left, std::max(area.left, area.right - 1));
    placement.y = std::clamp(y, area.top, std::max(area.top, area.bottom - 1));
    placement.right_align = placement.x > (work.left + work.right) / 2;
    placement.bottom_align = placement.y > (work.top + work.bottom) / 2;
    return placement;
}

std::optional<int> track_tray_menu(HWND owner, const Menu& menu) {
    HMENU popup = CreatePopupMenu();
    if (popup == nullptr) return std::nullopt;
    if (!append_items(popup, menu)) {
        DestroyMenu(popup);
        return std::nullopt;
    }

    POINT cursor{};
    GetCursorPos(&cursor);
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
    POINT at = cursor;
    HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
        const MenuPlacement placement = place_menu(cursor.x, cursor.y, pixel_rect(info.rcMonitor),
                                                   pixel_rect(info.rcWork), monitor_dpi(monitor));
        at = {placement.x, placement.y};
        if (placement.right_align) flags |= TPM_RIGHTALIGN;
        if (placement.bottom_align) flags |= TPM_BOTTOMALIGN;
    }

    prepare_dark_menus();
    // The menu only closes on a click elsewhere when the owner is in front,
    // and the WM_NULL afterwards lets the menu's loop end properly.
    SetForegroundWindow(owner);
    const BOOL chosen = TrackPopupMenu(popup, flags, at.x, at.y, 0, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(popup);
    if (chosen == 0) return std::nullopt;
    return static_cast<int>(chosen);
}

}  // namespace orlato

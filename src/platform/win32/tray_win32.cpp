#include "platform/win32/tray_win32.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "platform/win32/host_window_win32.h"
#include "platform/win32/tray_menu_win32.h"

namespace orlato {
namespace {

// The icon's identity in the shell, the same in every version of the
// program, so that an icon left behind by a crashed host is replaced rather
// than doubled and the user's choice to show it stays with it.
constexpr GUID k_tray_guid = {0x5b0e8f5c, 0x3f41, 0x4d7e, {0x9a, 0x55, 0x2c, 0x6f, 0x0d, 0x1e, 0x7a, 0x31}};

constexpr std::string_view k_add_failed = "adding the tray icon failed";
constexpr std::string_view k_update_failed = "updating the tray icon failed";

// Copies UTF-8 text into a fixed field of the record, cut to the field's
// size less the terminating zero, never between the halves of a surrogate
// pair.
template <std::size_t N>
void copy_text(wchar_t (&field)[N], std::string_view text) {
    std::u16string wide = utf8_to_utf16(text);
    std::size_t length = std::min(wide.size(), N - 1);
    if (length > 0 && length < wide.size() && wide[length - 1] >= 0xd800 && wide[length - 1] <= 0xdbff) --length;
    std::copy_n(wide.begin(), length, field);
    field[length] = L'\0';
}

DWORD info_flags(NoticeStyle style) {
    switch (style) {
        case NoticeStyle::Warning:
            return NIIF_WARNING;
        case NoticeStyle::QuietInformation:
            return NIIF_INFO | NIIF_NOSOUND;
        case NoticeStyle::Information:
            break;
    }
    return NIIF_INFO;
}

}  // namespace

TrayWin32::TrayWin32(HWND window, const HostIdentity& identity) : m_separate_copy(identity.separate_copy()) {
    m_record.cbSize = sizeof(m_record);
    m_record.hWnd = window;
    m_record.uID = 1;
    m_record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_record.uCallbackMessage = host_window_message(HostMessage::Tray);
    const int size = tray_icon_size();
    m_idle = load_tray_icon(TrayImage::Idle, size);
    m_listening = load_tray_icon(TrayImage::Listening, size);
}

TrayWin32::~TrayWin32() {
    remove();
}

void TrayWin32::set_image(TrayImage image, std::string_view tooltip) {
    m_record.hIcon = image == TrayImage::Listening ? m_listening.get() : m_idle.get();
    copy_text(m_record.szTip, tooltip);
}

Result<TrayPresence> TrayWin32::add(TrayImage image, std::string_view tooltip) {
    set_image(image, tooltip);
    if (!m_separate_copy) {
        // An icon with our GUID left by a host that ended without removing
        // it would make the shell refuse the new one.
        NOTIFYICONDATAW with_guid = m_record;
        with_guid.uFlags |= NIF_GUID;
        with_guid.guidItem = k_tray_guid;
        Shell_NotifyIconW(NIM_DELETE, &with_guid);
        if (Shell_NotifyIconW(NIM_ADD, &with_guid)) {
            m_record = with_guid;
            m_added = true;
            return TrayPresence::Shown;
        }
    }
    if (!Shell_NotifyIconW(NIM_ADD, &m_record)) return fail(std::string(k_add_failed));
    m_added = true;
    return TrayPresence::Shown;
}

bool TrayWin32::modify_or_add(NOTIFYICONDATAW& record) {
    return Shell_NotifyIconW(NIM_MODIFY, &record) || Shell_NotifyIconW(NIM_ADD, &record);
}

Status TrayWin32::update(TrayImage image, std::string_view tooltip) {
    set_image(image, tooltip);
    if (!m_added) return {};
    if (!modify_or_add(m_record)) return fail(std::string(k_update_failed));
    return {};
}

Status TrayWin32::re_add() {
    // After the shell restarted it knows no icon; the kept record is added
    // as it is, with the GUID when it has one.
    if (!Shell_NotifyIconW(NIM_ADD, &m_record)) return fail(std::string(k_add_failed));
    m_added = true;
    return {};
}

void TrayWin32::remove() {
    if (!m_added) return;
    Shell_NotifyIconW(NIM_DELETE, &m_record);
    m_added = false;
}

void TrayWin32::set_menu_source(std::function<Menu()> source) {
    m_menu_source = std::move(source);
}

std::optional<int> TrayWin32::show_menu(const Menu& menu) {
    return track_tray_menu(m_record.hWnd, menu);
}

Status TrayWin32::show_notice(NoticeStyle style, std::string_view title, std::string_view text) {
    if (!m_added) return {};
    // The balloon goes with one call only; the kept record stays without it,
    // so that a later update does not show the notice again.
    NOTIFYICONDATAW record = m_record;
    record.uFlags |= NIF_INFO;
    record.dwInfoFlags = info_flags(style);
    copy_text(record.szInfoTitle, title);
    copy_text(record.szInfo, text);
    if (!modify_or_add(record)) return fail(std::string(k_update_failed));
    return {};
}

}  // namespace orlato

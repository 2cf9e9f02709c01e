#pragma once
// What the host window's pieces share: the numbers of the private messages
// (WM_APP + the HostMessage value), the names of this copy's window, class
// and mutex, and the values that the tray icon reports with HM_TRAY_EVENT.
//
// Any thread: these are constants and pure functions.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "platform/host_loop.h"

namespace orlato {

inline constexpr UINT host_window_message(HostMessage message) {
    return WM_APP + static_cast<UINT>(message);
}

// The HostMessage a window message stands for, or nothing for any other
// message (WM_APP + 7 and + 8 are not used).
inline std::optional<HostMessage> host_message_from(UINT message) {
    if (message < WM_APP + 1 || message > WM_APP + static_cast<UINT>(HostMessage::TranscriptTyped))
        return std::nullopt;
    const UINT n = message - WM_APP;
    if (n == 7 || n == 8) return std::nullopt;
    return static_cast<HostMessage>(n);
}

// The wParam of HM_TRAY_EVENT: what the window procedure saw on the icon.
enum class TrayEventCode : WPARAM { OpenMenu = 1, Activate = 2, NoticeClicked = 3 };

// A base name, or the base name + "-" + the instance name in a separate copy.
inline std::wstring qualified_name(std::wstring_view base, const HostIdentity& identity) {
    std::wstring name(base);
    if (!identity.separate_copy()) return name;
    const std::u16string instance = utf8_to_utf16(identity.instance);
    name += L'-';
    name.append(instance.begin(), instance.end());
    return name;
}

inline constexpr std::wstring_view k_host_window_title = L"Orlato host";
inline constexpr std::wstring_view k_host_window_class = L"OrlatoHost";
inline constexpr std::wstring_view k_single_instance_mutex = L"Local\\OrlatoSingleInstance";

}  // namespace orlato

#pragma once
// The tray icon of the host window through Shell_NotifyIconW: one record
// (icon id 1, callback HM_TRAY, and our fixed GUID unless this is a separate
// copy) kept for the life of the host, its idle and listening images, the
// popup menu and the balloon notices.
//
// Host thread only.

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <optional>
#include <string_view>

#include "platform/host_loop.h"
#include "platform/tray.h"
#include "platform/win32/tray_icons_win32.h"

namespace orlato {

class TrayWin32 final : public Tray {
public:
    // The window receives HM_TRAY; it must outlive the tray.
    TrayWin32(HWND window, const HostIdentity& identity);
    ~TrayWin32() override;
    TrayWin32(const TrayWin32&) = delete;
    TrayWin32& operator=(const TrayWin32&) = delete;

    Result<TrayPresence> add(TrayImage image, std::string_view tooltip) override;
    Status update(TrayImage image, std::string_view tooltip) override;
    Status re_add() override;
    void remove() override;
    void set_menu_source(std::function<Menu()> source) override;
    std::optional<int> show_menu(const Menu& menu) override;
    Status show_notice(NoticeStyle style, std::string_view title, std::string_view text) override;

    // Whether the record carries our GUID (false in a separate copy, or when
    // the shell refused it).
    bool uses_guid() const { return (m_record.uFlags & NIF_GUID) != 0; }

private:
    void set_image(TrayImage image, std::string_view tooltip);
    // NIM_MODIFY with the record, then NIM_ADD when the shell does not know
    // the icon (any more).
    bool modify_or_add(NOTIFYICONDATAW& record);

    NOTIFYICONDATAW m_record{};
    bool m_separate_copy = false;
    bool m_added = false;
    IconHandle m_idle;
    IconHandle m_listening;
    // Kept for the Linux tray, which asks for the menu itself; unused here.
    std::function<Menu()> m_menu_source;
};

}  // namespace orlato

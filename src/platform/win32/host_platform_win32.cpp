// The host on Windows: a hidden top-level window whose thread runs the
// GetMessageW loop, the single-instance mutex, the thread's hotkeys and the
// tray icon. Worker threads reach the loop by posting WM_APP + n to the
// window; a second start of the program finds the window by its title.

#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_loop.h"
#include "platform/win32/com_util.h"
#include "platform/win32/desktop_session_win32.h"
#include "platform/win32/host_window_win32.h"
#include "platform/win32/hotkeys_win32.h"
#include "platform/win32/indicator_win32.h"
#include "platform/win32/tray_win32.h"
#include "platform/win32/unique_handle.h"

namespace orlato {
namespace {

constexpr DWORD k_pause_enter_limit_ms = 1000;

std::optional<TrayAction::Kind> tray_action_kind(WPARAM code) {
    switch (static_cast<TrayEventCode>(code)) {
        case TrayEventCode::OpenMenu:
            return TrayAction::Kind::OpenMenu;
        case TrayEventCode::Activate:
            return TrayAction::Kind::Activate;
        case TrayEventCode::NoticeClicked:
            return TrayAction::Kind::NoticeClicked;
    }
    return std::nullopt;
}

bool is_host_timer(WPARAM id) {
    return id == static_cast<WPARAM>(HostTimer::Listening) ||
           id == static_cast<WPARAM>(HostTimer::WindowProcess) ||
           id == static_cast<WPARAM>(HostTimer::UpdateCheck);
}

class HostPlatformWin32 final : public HostPlatform {
public:
    explicit HostPlatformWin32(const HostIdentity& identity)
        : m_identity(identity),
          m_class_name(qualified_name(k_host_window_class, identity)),
          m_title(qualified_name(k_host_window_title, identity)) {}

    ~HostPlatformWin32() override {
        m_indicators.reset();
        m_tray.reset();
        if (m_window != nullptr) {
            for (HostTimer timer : {HostTimer::Listening, HostTimer::WindowProcess, HostTimer::UpdateCheck})
                KillTimer(m_window, static_cast<UINT_PTR>(timer));
            DestroyWindow(m_window);
        }
        if (m_class_registered) UnregisterClassW(m_class_name.c_str(), GetModuleHandleW(nullptr));
        if (m_com_initialized) CoUninitialize();
    }

    HostPlatformWin32(const HostPlatformWin32&) = delete;
    HostPlatformWin32& operator=(const HostPlatformWin32&) = delete;

    Status open() {
        // Windows before 10 1703 and Wine (error 87) refuse version 2 of the
        // awareness; the host then runs with the awareness it has.
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        // The tray menu and the shell's dialogs want a single-threaded
        // apartment; a thread already in the other mode keeps it.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_com_initialized = SUCCEEDED(com);
        m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &HostPlatformWin32::window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = m_class_name.c_str();
        if (RegisterClassExW(&window_class) == 0) return fail("creating the hidden window");
        m_class_registered = true;
        m_window = CreateWindowExW(0, m_class_name.c_str(), m_title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                   instance, nullptr);
        if (m_window == nullptr) return fail("creating the hidden window");
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_tray = std::make_unique<TrayWin32>(m_window, m_identity);
        m_indicators = make_win32_indicator_desktop();
        return {};
    }

    Result<InstanceClaim> try_claim_instance() override {
        if (m_mutex) return InstanceClaim::Claimed;
        const std::wstring name = qualified_name(k_single_instance_mutex, m_identity);
        Handle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
        const DWORD error = GetLastError();
        if (!mutex) return fail("claiming the single instance: " + hresult_reason(HRESULT_FROM_WIN32(error)));
        if (error == ERROR_ALREADY_EXISTS) return InstanceClaim::HeldByAnother;
        m_mutex = std::move(mutex);
        return InstanceClaim::Claimed;
    }

    Status run(HostHandler& handler) override {
        m_handler = &handler;
        Status result = loop(handler);
        m_handler = nullptr;
        return result;
    }

    void quit() override {
        m_quitting = true;
        PostQuitMessage(0);
    }

    void post(HostMessage message) override { PostMessageW(m_window, host_window_message(message), 0, 0); }

    void send_pause_enter(bool pause) override {
        // Once the loop is told to end, the host thread waits for the
        // sessions instead of reading messages, and the shut-down lets go of
        // the Enter hotkey anyway; each pause would only time out.
        if (m_quitting) return;
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(m_window, host_window_message(HostMessage::PauseEnter), pause ? 1 : 0, 0,
                            SMTO_NORMAL, k_pause_enter_limit_ms, &answer);
    }

    void set_timer(HostTimer timer, std::chrono::milliseconds period) override {
        SetTimer(m_window, static_cast<UINT_PTR>(timer), static_cast<UINT>(period.count()), nullptr);
    }

    void kill_timer(HostTimer timer) override { KillTimer(m_window, static_cast<UINT_PTR>(timer)); }

    GlobalHotkeys& hotkeys() override { return m_hotkeys; }
    Tray& tray() override { return *m_tray; }
    IndicatorDesktop* indicator_desktop() override { return m_indicators.get(); }

private:
    Status loop(HostHandler& handler) {
        for (;;) {
            MSG message;
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == -1) return fail("reading the message queue");
            if (got == 0) return {};
            // WM_HOTKEY is posted to the thread, since the hotkeys were
            // registered without a window.
            if (message.message == WM_HOTKEY && message.hwnd == nullptr) {
                deliver(handler, {m_hotkeys.take_press(static_cast<int>(message.wParam))});
                continue;
            }
            if (message.message == WM_TIMER && message.hwnd == nullptr && m_hotkeys.is_watch_timer(message.wParam)) {
                deliver(handler, m_hotkeys.take_releases());
                continue;
            }
            if (message.hwnd != m_window) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
                continue;
            }
            if (message.message == WM_TIMER && is_host_timer(message.wParam)) {
                handler.on_timer(static_cast<HostTimer>(message.wParam));
                continue;
            }
            if (!deliver(handler, message)) DispatchMessageW(&message);
        }
    }

    static void deliver(HostHandler& handler, const std::vector<HotkeyEvent>& events) {
        for (const HotkeyEvent& event : events) {
            if (event.edge == HotkeyEdge::Pressed)
                handler.on_hotkey(event.id);
            else
                handler.on_hotkey_release(event.id);
        }
    }

    // A private message posted to the window, handled on the loop; false for
    // what the window procedure handles (HM_TRAY, HM_PAUSE_ENTER and every
    // message of the system).
    static bool deliver(HostHandler& handler, const MSG& message) {
        const std::optional<HostMessage> host_message = host_message_from(message.message);
        if (!host_message || *host_message == HostMessage::Tray || *host_message == HostMessage::PauseEnter)
            return false;
        if (*host_message == HostMessage::TrayEvent) {
            if (const std::optional<TrayAction::Kind> kind = tray_action_kind(message.wParam))
                handler.on_tray(TrayAction{*kind, 0});
        } else if (*host_message == HostMessage::TaskbarCreated) {
            handler.on_tray(TrayAction{TrayAction::Kind::HostReturned, 0});
        } else {
            handler.on_message(*host_message);
        }
        return true;
    }

    LRESULT handle(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
        if (message == m_taskbar_created && m_taskbar_created != 0) {
            PostMessageW(window, host_window_message(HostMessage::TaskbarCreated), 0, 0);
            return 0;
        }
        if (message == WM_QUERYENDSESSION) return TRUE;
        if (message == WM_ENDSESSION) {
            // Windows may end the process as soon as this returns, so the
            // handler shuts down before it does; the loop then ends on the
            // quit it posted. wParam FALSE: the session goes on after all.
            if (w_param != FALSE && m_handler != nullptr && !m_end_requested) {
                m_end_requested = true;
                m_handler->on_end_request(EndRequest::SessionEnd);
            }
            return 0;
        }
        const std::optional<HostMessage> host_message = host_message_from(message);
        if (!host_message) return DefWindowProcW(window, message, w_param, l_param);
        switch (*host_message) {
            case HostMessage::PauseEnter:
                if (m_handler != nullptr) m_handler->on_pause_enter(w_param != 0);
                return 0;
            case HostMessage::Tray:
                on_tray_callback(window, LOWORD(l_param));
                return 0;
            default:
                // Only a modal loop of the system (the tray menu's) dispatches
                // a posted host message here instead of the host loop.
                if (m_handler != nullptr) m_handler->on_message_during_menu(*host_message);
                return 0;
        }
    }

    static void on_tray_callback(HWND window, UINT event) {
        TrayEventCode code;
        switch (event) {
            case WM_CONTEXTMENU:
            case WM_RBUTTONUP:
                code = TrayEventCode::OpenMenu;
                break;
            case WM_LBUTTONUP:
            case WM_LBUTTONDBLCLK:
                code = TrayEventCode::Activate;
                break;
            case NIN_BALLOONUSERCLICK:
                code = TrayEventCode::NoticeClicked;
                break;
            default:
                return;
        }
        PostMessageW(window, host_window_message(HostMessage::TrayEvent), static_cast<WPARAM>(code), 0);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
        auto* self = reinterpret_cast<HostPlatformWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcW(window, message, w_param, l_param);
        return self->handle(window, message, w_param, l_param);
    }

    HostIdentity m_identity;
    std::wstring m_class_name;
    std::wstring m_title;
    HWND m_window = nullptr;
    bool m_class_registered = false;
    bool m_com_initialized = false;
    UINT m_taskbar_created = 0;
    Handle m_mutex;
    HostHandler* m_handler = nullptr;
    bool m_end_requested = false;
    std::atomic<bool> m_quitting{false};
    GlobalHotkeysWin32 m_hotkeys;
    std::unique_ptr<TrayWin32> m_tray;
    std::unique_ptr<IndicatorDesktop> m_indicators;
};

HWND find_host_window(const HostIdentity& identity) {
    return FindWindowW(nullptr, qualified_name(k_host_window_title, identity).c_str());
}

}  // namespace

// The end of the session reaches the hidden window as WM_QUERYENDSESSION and
// WM_ENDSESSION; the host is a GUI program without a console, so no console
// control event comes.
void hold_end_requests() {}

Result<std::unique_ptr<HostPlatform>> win32::open_host_platform(const HostIdentity& identity) {
    auto platform = std::make_unique<HostPlatformWin32>(identity);
    if (Status opened = platform->open(); !opened) return std::unexpected(opened.error());
    return platform;
}

bool find_running_host(const HostIdentity& identity) {
    return find_host_window(identity) != nullptr;
}

bool post_to_running_host(const HostIdentity& identity, HostMessage message) {
    HWND window = find_host_window(identity);
    return window != nullptr && PostMessageW(window, host_window_message(message), 0, 0) != FALSE;
}

}  // namespace orlato

#pragma once
// Support for the tests of the Windows desktop adapter: the text field
// program (tests/programs/edit_field) started as a process of its own, a
// window of the test's own to put in front, waits that keep the test's
// windows answering, and a lock that keeps these tests from running at the
// same time (they share the foreground, the keyboard and the clipboard).

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "platform/win32/desktop_win32.h"

namespace orlato::desktop_testing {

using Clock = std::chrono::steady_clock;

// Handles this thread's sent and posted messages while waiting, so that our
// own windows keep answering, until the condition holds or the time is up.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline std::string window_text(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return "(no answer)";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &copied))
        return "(no answer)";
    text.resize(copied);
    return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

// Serialises the desktop tests across the test processes that ctest runs in
// parallel: a named mutex is seen by every process of the Wine session.
class DesktopTestLock {
public:
    DesktopTestLock() : m_mutex(CreateMutexW(nullptr, FALSE, L"Local\\orlato-desktop-tests")) {
        if (m_mutex == nullptr) return;
        const DWORD waited = WaitForSingleObject(m_mutex, 90'000);
        m_owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~DesktopTestLock() {
        if (m_owned) ReleaseMutex(m_mutex);
        if (m_mutex != nullptr) CloseHandle(m_mutex);
    }
    DesktopTestLock(const DesktopTestLock&) = delete;
    DesktopTestLock& operator=(const DesktopTestLock&) = delete;
    bool owned() const { return m_owned; }

private:
    HANDLE m_mutex;
    bool m_owned = false;
};

// The path of the text field program as this process can open it: the build
// folder's Unix path becomes the Z: drive path under Wine.
inline std::wstring edit_field_program() {
    std::string path = ORLATO_EDIT_FIELD_EXE;
    if (!path.empty() && path.front() == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
    std::u16string wide = utf8_to_utf16(path);
    return std::wstring(wide.begin(), wide.end());
}

// The text field program, running until this object goes.
class EditField {
public:
    static constexpr UINT k_come_to_front = WM_APP + 1;
    static constexpr UINT k_clear_log = WM_APP + 2;
    static constexpr UINT k_hang = WM_APP + 3;

    EditField() {
        static int started = 0;
        m_title = L"orlato-edit-field-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++started);
        const std::wstring program = edit_field_program();
        std::wstring command_line = L"\"" + program + L"\" " + m_title;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &m_process))
            return;
        WaitForInputIdle(m_process.hProcess, 5000);
        // The window can be found while it is still being created, before
        // its controls exist.
        wait_until([&] {
            m_top = FindWindowW(L"OrlatoEditField", m_title.c_str());
            m_edit = m_top != nullptr ? GetDlgItem(m_top, 1) : nullptr;
            m_log = m_top != nullptr ? GetDlgItem(m_top, 2) : nullptr;
            return m_edit != nullptr && m_log != nullptr;
        });
    }
    ~EditField() { end(); }
    EditField(const EditField&) = delete;
    EditField& operator=(const EditField&) = delete;

    bool running() const { return m_edit != nullptr && m_log != nullptr; }
    HWND top() const { return m_top; }
    HWND edit() const { return m_edit; }

    // Brings the field in front with the focus in its EDIT control.
    bool come_to_front() {
        DWORD_PTR in_front = 0;
        SendMessageTimeoutW(m_top, k_come_to_front, 0, 0, SMTO_ABORTIFHUNG, 2000, &in_front);
        return wait_until([&] { return GetForegroundWindow() == m_top; });
    }
    std::string text() const { return window_text(m_edit); }
    void set_text(const wchar_t* text) {
        SendMessageTimeoutW(m_edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    }
    // Waits until the EDIT control holds the text; returns what it holds.
    std::string wait_for_text(const std::string& expected) const {
        std::string now;
        wait_until([&] { return (now = text()) == expected; }, std::chrono::milliseconds(4000));
        return now;
    }
    void clear_log() { SendMessageTimeoutW(m_top, k_clear_log, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr); }
    // The key messages the EDIT control received, one line each.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream stream(window_text(m_log));
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        return lines;
    }
    // Makes the field stop handling messages for a while, like a hung program.
    void hang(std::chrono::milliseconds duration) {
        PostMessageW(m_top, k_hang, static_cast<WPARAM>(duration.count()), 0);
    }

    // Ends the program.
    void end() {
        if (m_process.hProcess == nullptr) return;
        // Nothing in the field is worth a proper close, and Wine takes about
        // two seconds to end a program that closes its window.
        TerminateProcess(m_process.hProcess, 0);
        WaitForSingleObject(m_process.hProcess, 5000);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
        m_process = {};
        m_top = m_edit = m_log = nullptr;
    }

private:
    std::wstring m_title;
    PROCESS_INFORMATION m_process{};
    HWND m_top = nullptr;
    HWND m_edit = nullptr;
    HWND m_log = nullptr;
};

// A plain top-level window of the test process, to put in front of the field.
class OwnWindow {
public:
    OwnWindow()
        : m_window(CreateWindowExW(0, L"Static", L"orlato test window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200,
                                   300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    ~OwnWindow() {
        if (m_window != nullptr) DestroyWindow(m_window);
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    HWND get() const { return m_window; }
    bool come_to_front() {
        SetForegroundWindow(m_window);
        return wait_until([&] { return GetForegroundWindow() == m_window; });
    }

private:
    HWND m_window;
};

// The bytes of one clipboard format, or nothing when it is not there.
inline std::optional<std::string> clipboard_format(UINT format) {
    if (!open_clipboard()) return std::nullopt;
    std::optional<std::string> bytes;
    if (HANDLE data = GetClipboardData(format); data != nullptr) {
        if (const void* locked = GlobalLock(data); locked != nullptr) {
            bytes = std::string(static_cast<const char*>(locked), GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return bytes;
}

}  // namespace orlato::desktop_testing

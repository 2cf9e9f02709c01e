#pragma once
// The real orlato.exe as the background host under Wine, for the tests that
// drive it from outside: the program started as a separate copy
// (ORLATO_INSTANCE) with its standard streams on NUL, keys pressed through
// SendInput, and a fixture with the copy's own folder, settings and log.
// Everything here runs on the test's thread.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/unicode.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/host_test_support.h"
#include "support/test_program_path.h"

namespace orlato::host_testing {

using namespace std::chrono_literals;

inline std::wstring wide(const std::string& text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

inline void send_key(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(INPUT));
}

inline void tap(WORD key) {
    send_key(key, true);
    send_key(key, false);
}

// A started program; ended (and waited for) when the object goes.
class Program {
public:
    Program(const std::string& instance, const std::string& arguments) {
        const std::wstring path = wide(test_program_path(ORLATO_TRAY_ICONS_EXE));
        std::wstring command_line = L"\"" + path + L"\" " + wide(arguments);
        // The child takes the instance name from the environment it inherits.
        SetEnvironmentVariableW(L"ORLATO_INSTANCE", wide(instance).c_str());
        // The program's standard streams go to NUL: what it starts in turn
        // (the editor for settings.ini) would otherwise hold the test's
        // output pipe open, and ctest would wait for it until its time ran out.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = nul;
        startup.hStdError = nul;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
        }
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        SetEnvironmentVariableW(L"ORLATO_INSTANCE", nullptr);
    }
    ~Program() {
        if (m_process == nullptr) return;
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) TerminateProcess(m_process, 9);
        WaitForSingleObject(m_process, 5000);
        CloseHandle(m_process);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return m_process != nullptr; }
    DWORD id() const { return GetProcessId(m_process); }
    // The exit status once it ended within the limit; -1 otherwise.
    int wait(std::chrono::milliseconds limit) {
        if (WaitForSingleObject(m_process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        return GetExitCodeProcess(m_process, &code) ? static_cast<int>(code) : -1;
    }

private:
    HANDLE m_process = nullptr;
};

class HostProgramWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_lock.owned()) << "another desktop test held the desktop for 90 s";
        const wchar_t* appdata = _wgetenv(L"APPDATA");
        ASSERT_NE(appdata, nullptr);
        m_instance = host_testing::unique_identity().instance;
        m_folder = std::filesystem::path(appdata) / ("Orlato-" + m_instance);
        std::filesystem::create_directories(m_folder);
        m_memos = m_folder / "memos";
        m_title = L"Orlato host-" + wide(m_instance);
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "host log:\n" << log() << "\n";
        m_host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Starts the host with the settings of these tests and the extra lines.
    void start_host(const std::string& extra_settings = "") {
        std::ofstream(m_folder / "settings.ini")
            << "provider = local\nhotkey = F1\nhotkey_enter =\nhotkey_memo = F8\nready_sound = false\n"
               "stop_sound = false\nmemo_to_clipboard = false\nmemo_dir = "
            << m_memos.string() << "\n"
            << extra_settings;
        m_host = std::make_unique<Program>(m_instance, "--background");
        ASSERT_TRUE(m_host->started());
        ASSERT_TRUE(eventually([&] { return FindWindowW(nullptr, m_title.c_str()) != nullptr; }, 20s))
            << "no hidden window titled Orlato host";
        ASSERT_TRUE(eventually([&] { return state() == "idle"; })) << "no idle state file";
    }

    std::string state() const { return file_text(m_folder / "state"); }
    std::string log() const { return file_text(m_folder / "orlato.log"); }

    desktop_testing::DesktopTestLock m_lock;
    std::string m_instance;
    std::filesystem::path m_folder;
    std::filesystem::path m_memos;
    std::wstring m_title;
    std::unique_ptr<Program> m_host;
};

}  // namespace orlato::host_testing

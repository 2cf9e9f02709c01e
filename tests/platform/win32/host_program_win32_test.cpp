// The real orlato.exe as the background host under Wine: its hidden window
// found by title, a second start that hands over and ends with success, a
// voice memo started and stopped with its hotkey pressed through SendInput
// (a memo needs no speech model) with its large listening indicator, and
// the quit message that ends it in its shut-down order. Each test runs a
// separate copy (ORLATO_INSTANCE), so its window, mutex and folders are its
// own and it shows no balloons, only logs them.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "platform/host_loop.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/host_program_fixture.h"
#include "platform/win32/host_test_support.h"
#include "support/test_program_path.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using namespace host_testing;

// The visible layered windows of a process: its listening indicators.
std::vector<HWND> shown_layered_windows(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
            if (owner == search->process && IsWindowVisible(window) && (extended & WS_EX_LAYERED) != 0)
                search->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A second start in the background finds the running host and ends with
// success at once. (A second start that shows the settings opens settings.ini
// with the system's editor until the settings window exists; under Wine that
// is Notepad, whose window makes Wine start its desktop process from the
// host, holding the test's output open, so that path is tested on Linux and
// in the core's tests.)
TEST_F(HostProgramWin32, SecondStartHandsOverAndQuitEndsTheHost) {
    start_host();
    Program second(m_instance, "--background");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(15s), 0);
    EXPECT_TRUE(m_host->wait(0ms) == -1) << "the running host ended";

    // The quit message of the installer ends it with success and leaves the
    // state idle and no window behind.
    HWND window = FindWindowW(nullptr, m_title.c_str());
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_APP + 6, 0, 0);
    EXPECT_EQ(m_host->wait(15s), 0);
    EXPECT_EQ(FindWindowW(nullptr, m_title.c_str()), nullptr);
    EXPECT_EQ(state(), "idle");
}

TEST_F(HostProgramWin32, MemoHotkeyStartsAndStopsARecording) {
    start_host();
    tap(VK_F8);
    ASSERT_TRUE(eventually([&] { return state() == "listening"; })) << log();
    // The large pill shows near the bottom of the screen, centred, in a
    // click-through window that never takes the focus.
    std::vector<HWND> pills;
    EXPECT_TRUE(eventually([&] { return (pills = shown_layered_windows(m_host->id())).size() == 1; }))
        << log();
    if (pills.size() == 1) {
        const auto extended = static_cast<DWORD>(GetWindowLongPtrW(pills[0], GWL_EXSTYLE));
        const DWORD wanted =
            WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
        EXPECT_EQ(extended & wanted, wanted);
        EXPECT_NE(GetForegroundWindow(), pills[0]);
        RECT pill{};
        GetWindowRect(pills[0], &pill);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(pills[0], MONITOR_DEFAULTTOPRIMARY), &monitor);
        EXPECT_NEAR((pill.left + pill.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2, 2);
        EXPECT_GT(pill.top, (monitor.rcWork.top + monitor.rcWork.bottom) / 2);
        EXPECT_LE(pill.bottom, monitor.rcWork.bottom);
    }
    std::this_thread::sleep_for(2s);
    // A tap latched the recording; the next tap stops it.
    EXPECT_EQ(state(), "listening");
    tap(VK_F8);
    EXPECT_TRUE(eventually([&] { return state() == "idle"; })) << log();
    // Once the memo is saved the pill fades away.
    EXPECT_TRUE(eventually([&] { return shown_layered_windows(m_host->id()).empty(); }, 20s));
    // The memo's outcome reaches the host, which (in a separate copy) logs
    // the notice it would show. Wine's encoder sometimes takes half a minute
    // to give up on the memo.
    EXPECT_TRUE(eventually([&] { return log().find("keeps to itself") != std::string::npos; }, 60s)) << log();
}

// Runs our pipe client against this host's pipe with the steps and returns
// its exit status; what it received is in `output`.
int run_pipe_client(const std::string& instance, const std::vector<std::string>& steps,
                    const std::filesystem::path& output) {
    const std::wstring path = wide(test_program_path(ORLATO_PIPE_CLIENT_EXE));
    std::wstring command_line = L"\"" + path + L"\" \\\\.\\pipe\\orlato-" + wide(instance);
    // The steps hold JSON, whose quotes the command line must carry through.
    for (const std::string& step : steps) {
        std::wstring quoted;
        for (wchar_t c : wide(step)) quoted += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
        command_line += L" \"" + quoted + L"\"";
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    int status = -1;
    if (CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 40'000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
        } else {
            TerminateProcess(process.hProcess, 9);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return status;
}

// A program on the named pipe: greeted, then a memo started and stopped by
// its requests (a memo needs no speech model), with the state and the
// start's id reported back.
TEST_F(HostProgramWin32, PipeClientStartsAndStopsAMemo) {
    start_host();
    const std::filesystem::path output = m_folder / "pipe-client.txt";
    const int status = run_pipe_client(
        m_instance,
        {R"(until:"event":"hello")", R"(send:{"command":"start","mode":"memo","id":"w1"})",
         R"(until:{"event":"state","id":"w1","mode":"memo","state":"listening"})", "sleep:2500",
         R"(send:{"command":"stop"})", R"(until:{"event":"state","state":"idle"})", R"(until:"id":"w1")"},
        output);
    const std::string received = file_text(output);
    EXPECT_EQ(status, 0) << received << log();
    EXPECT_NE(received.find(R"("protocol":1,"state":"idle")"), std::string::npos) << received;
    EXPECT_EQ(state(), "idle");
    // The memo's end reaches the client with the request's id: the saved
    // memo, or, under Wine, whose Media Foundation has no MP3 sink, the
    // session's failure.
    const bool saved = received.find(R"({"event":"memo","id":"w1","path":)") != std::string::npos;
    const bool failed =
        received.find(R"({"code":"session_failed","event":"error","id":"w1",)") != std::string::npos;
    EXPECT_TRUE(saved || failed) << received;
}

}  // namespace
}  // namespace orlato

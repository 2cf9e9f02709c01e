#pragma once
// Support for the tests of the Windows host adapter: a handler that records
// what the loop delivers, a watchdog that ends a loop that hangs, a name of
// its own for each test's host (ctest runs tests in parallel processes), and
// the probe program (tests/programs/host_probe) as the other process.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "base/unicode.h"
#include "platform/host_loop.h"
#include "support/test_program_path.h"

namespace orlato::host_testing {

// A host identity that no other test process uses.
inline HostIdentity unique_identity() {
    static int opened = 0;
    return HostIdentity{"test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++opened)};
}

// Records every call with the thread it came on. Each hook, when set, runs
// after the call was recorded, on the loop's thread.
struct RecordingHandler : HostHandler {
    std::vector<HostMessage> messages;
    std::vector<HostMessage> during_menu;
    std::vector<HostTimer> timers;
    std::vector<int> hotkeys;
    std::vector<bool> pauses;
    std::vector<TrayAction::Kind> tray;
    std::vector<EndRequest> end_requests;
    std::vector<int> releases;
    std::vector<DWORD> threads;

    std::function<void(HostMessage)> on_message_hook;
    std::function<void(HostTimer)> on_timer_hook;
    std::function<void(int)> on_hotkey_hook;
    std::function<void(TrayAction::Kind)> on_tray_hook;

    void on_message(HostMessage message) override { note(messages, message, on_message_hook); }
    void on_message_during_menu(HostMessage message) override { note(during_menu, message, {}); }
    void on_timer(HostTimer timer) override { note(timers, timer, on_timer_hook); }
    void on_hotkey(int id) override { note(hotkeys, id, on_hotkey_hook); }
    void on_hotkey_release(int id) override { note(releases, id, {}); }
    void on_pause_enter(bool pause) override { note(pauses, pause, {}); }
    void on_tray(const TrayAction& action) override { note(tray, action.kind, on_tray_hook); }
    void on_end_request(EndRequest request) override { note(end_requests, request, {}); }

private:
    template <class T>
    void note(std::vector<T>& list, T value, const std::function<void(T)>& hook) {
        list.push_back(value);
        threads.push_back(GetCurrentThreadId());
        if (hook) hook(value);
    }
};

// Ends the calling thread's message loop (WM_QUIT) when it is still running
// after the limit, so that a test that waits for a message that never comes
// fails instead of hanging. `fired` says whether it had to.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit = std::chrono::seconds(10))
        : m_loop_thread(GetCurrentThreadId()), m_thread([this, limit] {
              set_current_thread_name("orlato-test-watchdog");
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_stopped; })) {
                  m_fired = true;
                  PostThreadMessageW(m_loop_thread, WM_QUIT, 0, 0);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    bool fired() const { return m_fired; }

private:
    DWORD m_loop_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stopped = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// Runs the probe program with the arguments and returns its exit status, or
// -1 when it could not be started or did not end within 15 s.
inline int run_probe(const std::string& arguments) {
    const std::u16string program = utf8_to_utf16(test_program_path(ORLATO_HOST_PROBE_EXE));
    const std::wstring path(program.begin(), program.end());
    const std::u16string rest = utf8_to_utf16(arguments);
    std::wstring command_line = L"\"" + path + L"\" " + std::wstring(rest.begin(), rest.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    int status = -1;
    if (WaitForSingleObject(process.hProcess, 15'000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
    } else {
        TerminateProcess(process.hProcess, 3);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// The form of an instance name that the probe takes.
inline std::string probe_instance(const HostIdentity& identity) {
    return identity.separate_copy() ? identity.instance : "-";
}

}  // namespace orlato::host_testing

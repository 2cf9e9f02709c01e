#pragma once
// What the tests that run our stand-in engine server (tests/programs/engine_server)
// as a real child process share: where the server is, and ending it from
// outside as another program would.

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <signal.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include "support/test_program_path.h"

namespace orlato {

// Where the build put the program.
inline std::filesystem::path server_program() { return test_program_path(ORLATO_TEST_ENGINE_SERVER); }

inline void kill_from_outside(std::uint32_t pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
#else
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // The runner reaps it; wait until it can be reaped, without reaping it.
    // Its /proc state shows "Z" as soon as its main thread has ended, while
    // its other threads may still be ending and waitpid does not report it yet.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
#endif
}

// Freezes the process as a debugger or `kill -STOP` would, without the
// runner knowing: Linux sends SIGSTOP; Windows suspends each of its threads.
// The system still accepts connections on its port, so a client's request
// goes out and then waits for an answer that never comes.
inline void stop_from_outside(std::uint32_t pid) {
#ifdef _WIN32
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int stopped = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            if (SuspendThread(thread) != static_cast<DWORD>(-1)) ++stopped;
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    ASSERT_GT(stopped, 0);
#else
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGSTOP), 0);
#endif
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace orlato

#pragma once
// What the tests that run our stand-in engine server (tests/programs/engine_server)
// as a real child process share: where the server is, and ending it from
// outside as another program would.

#ifdef _WIN32
#include <windows.h>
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
#include "platform/test_program_path.h"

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
    // The runner reaps it; wait until the kernel has ended it.
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        if (text.find(") Z") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#endif
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace orlato

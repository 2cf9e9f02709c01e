#pragma once
// Helpers of the desktop tests: raw sample files, noise, shell commands and a
// scratch folder; child processes and waits come from tests/support. The
// tests reach the PulseAudio server of scripts/desktop-env.sh through
// PULSE_SERVER.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/eventually.h"

namespace orlato::desktop {

using testing_support::ChildProcess;
using testing_support::eventually;

// Skips the test when no test sound server is named.
#define ORLATO_REQUIRE_SOUND_SERVER()                                                    \
    do {                                                                                 \
        if (std::getenv("PULSE_SERVER") == nullptr)                                      \
            GTEST_SKIP() << "PULSE_SERVER is not set; run under scripts/desktop-env.sh"; \
    } while (false)

// Runs a shell command (made of the test's own texts) and returns its output.
inline std::string command_output(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

inline void write_raw(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
}

inline std::vector<std::int16_t> read_raw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Noise that never repeats within a test, so its start is easy to find.
inline std::vector<std::int16_t> noise(std::size_t length, std::uint32_t seed) {
    std::vector<std::int16_t> samples(length);
    for (std::int16_t& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768) / 4;
    }
    return samples;
}

// An X server of one test alone, for tests that end it under a program.
// DISPLAY is left as it is; name() gives the value for the program.
class PrivateXServer {
public:
    PrivateXServer() {
        // A display number no other test process uses: the tests of other
        // processes pick theirs by their own process id as well.
        for (int number = 200 + getpid() % 600; number < 1000; ++number) {
            struct stat info{};
            if (stat(socket_of(number).c_str(), &info) == 0) continue;
            m_number = number;
            break;
        }
        m_server = std::make_unique<ChildProcess>(std::vector<std::string>{
            "Xvfb", name(), "-nolisten", "tcp", "-screen", "0", "320x200x24"});
        m_ready = eventually([&] {
            struct stat info{};
            return stat(socket_of(m_number).c_str(), &info) == 0;
        });
    }

    bool ready() const { return m_ready; }
    std::string name() const { return ":" + std::to_string(m_number); }
    void terminate() { m_server->terminate(); }

private:
    static std::string socket_of(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

    int m_number = 0;
    std::unique_ptr<ChildProcess> m_server;
    bool m_ready = false;
};

// A scratch folder per test.
class DesktopTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests have "/" in their names; one flat folder each.
        std::string name = std::string("orlato-desktop-") + info->test_suite_name() + "-" + info->name() + "-" +
                           std::to_string(getpid());
        for (char& c : name) c = c == '/' ? '-' : c;
        m_folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        // A daemon the test started may still be writing into the folder as
        // it ends (xfconfd, started by the bus for the panel, saves its
        // cache when the bus goes), so removing is tried for a while.
        std::error_code error;
        for (int attempt = 0; attempt < 30; ++attempt) {
            std::filesystem::remove_all(m_folder, error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "could not remove " << m_folder << ": " << error.message();
    }

    std::filesystem::path m_folder;
};

}  // namespace orlato::desktop

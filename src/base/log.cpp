#include "base/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace orlato {
namespace {

using NativeString = std::filesystem::path::string_type;

struct LogState {
    std::mutex mutex;
    std::optional<std::filesystem::path> folder;
    // Every log file path handed to the crash handler so far. A crash handler
    // may still read an older one while a new folder is set, so none is freed;
    // keeping them here (rather than dropping the pointer) also keeps them
    // visible to the leak checker.
    std::vector<std::unique_ptr<const NativeString>> crash_paths;
};

// Never destroyed: a thread may still log while static objects are torn down
// at exit, and a destroyed mutex there would be a crash of its own.
LogState& state() {
    static LogState* const instance = new LogState;
    return *instance;
}

// The crash handler's copy of the file path. Old copies are kept alive on
// purpose: a handler may be reading one while another thread sets a new
// folder, and the folder changes once or twice in a process's life.
std::atomic<const NativeString*> g_crash_path{nullptr};

long long seconds_now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

void append_to_file(const std::filesystem::path& folder, const std::string& line) noexcept {
    try {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::ofstream file;
        // Unbuffered, so the whole line leaves in a single write to a file
        // opened for appending; lines from other processes then stay whole.
        file.rdbuf()->pubsetbuf(nullptr, 0);
        file.open(folder / "orlato.log", std::ios::out | std::ios::app | std::ios::binary);
        if (!file) return;
        file.write(line.data(), static_cast<std::streamsize>(line.size()));
    } catch (...) {
        // The log never fails its caller; an entry that cannot be written is lost.
    }
}

}  // namespace

std::string format_log_line(long long seconds_since_epoch, std::string_view message) {
    if (seconds_since_epoch < 0) seconds_since_epoch = 0;
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about the
    // same line built with operator+ at -O3.
    std::string line = "[";
    line += std::to_string(seconds_since_epoch);
    line += "] ";
    line.append(message);
    line.push_back('\n');
    return line;
}

void log(std::string_view message) {
    try {
        std::string cut;
        if (message.size() > k_log_message_bytes) {
            cut = cut_text(message, k_log_message_bytes);
            message = cut;
        }
        std::string echo(message);
        echo.push_back('\n');
        LogState& s = state();
        std::lock_guard lock(s.mutex);
        std::fwrite(echo.data(), 1, echo.size(), stderr);
        std::fflush(stderr);
        if (!s.folder) return;
        append_to_file(*s.folder, format_log_line(seconds_now(), message));
    } catch (...) {
        // Only allocation can fail here; the entry is dropped.
    }
}

void set_log_folder(std::optional<std::filesystem::path> folder) {
    const NativeString* crash_path = nullptr;
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (folder) {
        s.crash_paths.push_back(std::make_unique<const NativeString>((*folder / "orlato.log").native()));
        crash_path = s.crash_paths.back().get();
    }
    s.folder = std::move(folder);
    g_crash_path.store(crash_path, std::memory_order_release);
}

const std::filesystem::path::value_type* log_file_for_crash_handler() {
    const NativeString* path = g_crash_path.load(std::memory_order_acquire);
    return path != nullptr ? path->c_str() : nullptr;
}

}  // namespace orlato

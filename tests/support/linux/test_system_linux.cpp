// The test helpers of support/test_system.h on Linux.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "support/test_system.h"

namespace orlato::test {

void set_variable(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void unset_variable(const std::string& name) {
    unsetenv(name.c_str());
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(getpid());
}

bool running_under_wine() {
    return false;
}

bool process_exists(std::uint32_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

std::optional<bool> process_is_stopped(std::uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return text.find(") T ") != std::string::npos;
}

std::string missing_file_reason() {
    return std::strerror(ENOENT);
}

std::string program_not_found_words() {
    return "Orlato cannot find it. Give its whole path, or check its name.";
}

std::optional<long long> terminated_exit_code() {
    return std::nullopt;
}

std::filesystem::path find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!folders.empty()) {
        auto end = folders.find(':');
        auto candidate = std::filesystem::path(folders.substr(0, end)) / program;
        if (std::filesystem::exists(candidate)) return candidate;
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace orlato::test

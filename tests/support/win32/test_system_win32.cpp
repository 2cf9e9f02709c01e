// The test helpers of support/test_system.h on Windows.

#include <windows.h>

#include <cstdlib>

#include "platform/win32/com_util.h"
#include "support/test_system.h"

namespace orlato::test {

void set_variable(const std::string& name, const std::string& value) {
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void unset_variable(const std::string& name) {
    // A null value removes the variable; an empty string would leave it set but empty.
    SetEnvironmentVariableA(name.c_str(), nullptr);
}

std::uint32_t current_process_id() {
    return GetCurrentProcessId();
}

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not, so finding the name is enough
    // and it is not called.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool process_exists(std::uint32_t pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return false;
    // An ended process can still be opened while another handle to it is held, so opening proves
    // nothing. The handle is signalled at exit; a zero wait that times out means it still runs.
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::optional<bool> process_is_stopped(std::uint32_t) {
    return std::nullopt;
}

std::string missing_file_reason() {
    return hresult_reason(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

std::string program_not_found_words() {
    return "Windows cannot find it. Give its whole path, or check its name.";
}

std::optional<long long> terminated_exit_code() {
    return 1;
}

std::filesystem::path find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!folders.empty()) {
        auto end = folders.find(';');
        auto candidate = std::filesystem::path(folders.substr(0, end)) / (std::string(program) + ".exe");
        if (std::filesystem::exists(candidate)) return candidate;
        // The last folder has no semicolon after it. Without this break, npos + 1 wraps to 0,
        // nothing is removed and the loop never ends.
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace orlato::test

/*
 * Tells the rest of the program about its own process on Linux; the functions share no state and
 * can be called in any order.
 */
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "base/path_text.h"
#include "platform/environment.h"
#include "platform/process_info.h"

namespace orlato {

FolderLayout folder_layout() {
    return FolderLayout::Xdg;
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    // The kernel keeps this link; once the running file is deleted or replaced, its text ends in "
    // (deleted)".
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program's name, so an argc of 0 or 1 gives an empty list.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void prepare_standard_streams() {
    // Linux streams carry bytes unchanged already.
}

}  // namespace orlato

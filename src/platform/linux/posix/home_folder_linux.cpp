// The home folder on Linux: $HOME, as the shell and every program read it.

#include "platform/environment.h"
#include "platform/home_folder.h"

namespace orlato {

std::optional<std::filesystem::path> home_folder() {
    auto home = process_environment().get("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home);
}

}  // namespace orlato

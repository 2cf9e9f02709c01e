// The home folder on Windows: %USERPROFILE%, which the system sets for every
// logon (there is no HOME unless a user set one).

#include "platform/environment.h"
#include "platform/home_folder.h"

namespace orlato {

std::optional<std::filesystem::path> home_folder() {
    auto profile = process_environment().get("USERPROFILE");
    if (!profile || profile->empty()) return std::nullopt;
    return std::filesystem::path(std::u8string(profile->begin(), profile->end()));
}

}  // namespace orlato

#include "core/settings_store.h"

#include "core/languages.h"
#include "core/program_folders.h"

namespace orlato {

std::optional<std::filesystem::path> settings_path() {
    return settings_path_in(data_folder());
}

Settings load_settings() {
    FirstStart first_start{
        .display_languages = [] { return system_languages(); },
        .instance_name = instance_name(),
    };
    return load_settings_from(settings_path(), first_start);
}

Status save_settings(const Settings& settings) {
    return save_settings_to(settings_path(), settings);
}

}  // namespace orlato

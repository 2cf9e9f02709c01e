/*
 * Ties the settings reader and writer to this machine: the path, display languages, instance name
 * and installed local model are looked up here and handed to load_settings_from and
 * save_settings_to.
 */
#include "core/settings/settings_store.h"

#include "base/log.h"
#include "core/languages.h"
#include "core/models/catalog.h"
#include "core/program_folders.h"
#include "platform/machine_info.h"

namespace orlato {

std::optional<std::filesystem::path> settings_path() {
    return settings_path_in(data_folder());
}

std::optional<std::string> offline_english_model() {
    if (running_on_windows()) return std::nullopt;
    const auto sphinx = find_speech_model(Provider::Local, "sphinx-en");
    if (!sphinx || !is_installed(*sphinx, false)) return std::nullopt;
    return sphinx->id;
}

// After an unreadable provider, an empty local_model makes read_settings clear a model that is not
// local and report that none is chosen.
ReadFallbacks system_read_fallbacks() {
    return ReadFallbacks{
        .local_model = offline_english_model().value_or(""),
        .is_local_model = [](std::string_view id) { return find_speech_model(Provider::Local, id).has_value(); },
    };
}

SettingsRead read_settings_file() {
    FirstStart first_start{
        .display_languages = [] { return system_languages(); },
        .instance_name = instance_name(),
    };
    return load_settings_from(settings_path(), first_start, system_read_fallbacks());
}

Settings load_settings() {
    SettingsRead read = read_settings_file();
    // The problems are logged here because the returned settings leave the report behind.
    for (const SettingsProblem& problem : read.report.problems) log(problem.text());
    return std::move(read.settings);
}

Status save_settings(const Settings& settings) {
    return save_settings_to(settings_path(), settings);
}

}  // namespace orlato

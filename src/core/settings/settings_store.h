#pragma once
// The settings of this user: settings.ini in the data folder, with the first
// start taking the system's display languages. Any thread; each call reads or
// writes the file anew.

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/settings/settings.h"

namespace orlato {

std::optional<std::filesystem::path> settings_path();

// The offline English model when a first start on this system dictates with
// it (Linux, with the model installed); nothing otherwise. Reads the catalog
// and the file system.
std::optional<std::string> offline_english_model();

// Where an unreadable provider leads on this system: the local engine, with
// the model the file names when it is a local one, else the model a first
// start would pick.
ReadFallbacks system_read_fallbacks();

// The file with the problems of its values, for the host, which reports them.
SettingsRead read_settings_file();
// The settings alone, for the tools; each problem of the file is logged.
Settings load_settings();
Status save_settings(const Settings& settings);

}  // namespace orlato

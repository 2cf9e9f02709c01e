#pragma once
// The settings of this user: settings.ini in the data folder, with the first
// start taking the system's display languages. Any thread; each call reads or
// writes the file anew.

#include <filesystem>
#include <optional>

#include "base/error.h"
#include "core/settings.h"

namespace orlato {

std::optional<std::filesystem::path> settings_path();
Settings load_settings();
Status save_settings(const Settings& settings);

}  // namespace orlato

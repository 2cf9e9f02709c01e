#pragma once
// The folder layout of the system this build is for: the Windows folders
// from APPDATA and LOCALAPPDATA, or their XDG counterparts on Linux. Each
// platform folder implements it; process_info.cpp builds on it.

#include <optional>
#include <string>

#include "core/folders.h"
#include "platform/environment.h"

namespace orlato {

Folders system_folders(const Environment& environment, const std::optional<std::string>& instance);

}  // namespace orlato

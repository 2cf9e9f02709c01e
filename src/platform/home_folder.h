#pragma once
// The user's home folder as the system names it: $HOME on Linux,
// %USERPROFILE% on Windows. Read from the environment on each call; any
// thread.

#include <filesystem>
#include <optional>

namespace orlato {

// Nothing when the variable is unset or empty. Whether the folder exists is
// not checked.
std::optional<std::filesystem::path> home_folder();

}  // namespace orlato

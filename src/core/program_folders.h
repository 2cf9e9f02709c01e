#pragma once
// The process-wide names and folders of this copy of the program: the
// instance name of a separate copy and the folders of core/folders.h laid
// out the way this system keeps a user's files, over the real environment.
// Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orlato {

// The instance name from ORLATO_INSTANCE, read once for the life of the process.
const std::optional<std::string>& instance_name();
// True when this process has an instance name. A separate copy shows no
// message boxes, checks for no updates, opens no hub and adds no Startup entry.
bool is_separate_copy();
// The base, or base + "-" + the instance name in a separate copy.
std::string qualified_name(std::string_view base);

// The folders of core/folders.h for this system, or nothing when the
// environment does not name them. Read from the environment on each call.
std::optional<std::filesystem::path> data_folder();
std::optional<std::filesystem::path> local_folder();
std::optional<std::filesystem::path> install_path();
std::optional<std::filesystem::path> hub_path();
// True when the hub path names an existing file.
bool is_hub_installed();

}  // namespace orlato


#include "core/program_folders.h"

#include <system_error>

#include "base/path_text.h"
#include "core/folders.h"
#include "platform/environment.h"
#include "platform/process_info.h"

namespace orlato {
namespace {

std::optional<std::filesystem::path> as_path(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return path_from_utf8(*text);
}

Folders folders() {
    const Environment& environment = process_environment();
    return folder_layout() == FolderLayout::Windows ? windows_folders(environment, instance_name())
                                                      : linux_folders(environment, instance_name());
}

}  // namespace

const std::optional<std::string>& instance_name() {
    // A function-local static is initialised exactly once, even when several
    // threads ask at the same time.
    static const std::optional<std::string> name =
        parse_instance_name(process_environment().get("ORLATO_INSTANCE"));
    return name;
}

bool is_separate_copy() {
    return instance_name().has_value();
}

std::string qualified_name(std::string_view base) {
    return qualified_name(base, instance_name());
}

std::optional<std::filesystem::path> data_folder() {
    return as_path(folders().data);
}
std::optional<std::filesystem::path> local_folder() {
    return as_path(folders().local);
}
std::optional<std::filesystem::path> install_path() {
    return as_path(folders().install);
}
std::optional<std::filesystem::path> hub_path() {
    return as_path(folders().hub);
}

bool is_hub_installed() {
    std::optional<std::filesystem::path> hub = hub_path();
    std::error_code error;
    return hub && std::filesystem::is_regular_file(*hub, error);
}

}  // namespace orlato

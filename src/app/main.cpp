// The program entry: one executable, several roles, chosen by the command line.

#include <optional>
#include <string>

#include "app/roles.h"
#include "base/log.h"
#include "base/path_text.h"
#include "base/thread_name.h"
#include "core/command_line.h"
#include "core/program_folders.h"
#include "platform/panic.h"
#include "platform/process_info.h"
#include "platform/thread_names.h"

namespace {

std::optional<std::string> executable_file_name() {
    std::optional<std::filesystem::path> path = orlato::executable_path();
    if (!path) return std::nullopt;
    return orlato::path_to_utf8(path->filename());
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, so that a failure anywhere after this is logged.
    orlato::install_panic_handler();
    orlato::install_system_thread_names();
    orlato::prepare_standard_streams();
    orlato::mark_main_thread();
    orlato::set_log_folder(orlato::data_folder());

    std::vector<std::string> args = orlato::command_line_arguments(argc, argv);
    orlato::Result<orlato::ProcessRole> role = orlato::choose_role(args, executable_file_name());
    if (!role) {
        orlato::print_error(role.error().full_text());
        return 1;
    }
    return orlato::run_role(*role);
}

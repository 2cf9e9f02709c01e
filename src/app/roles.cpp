#include "app/roles.h"

#include "app/host_role.h"
#include "app/tools.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "base/error.h"
#include "base/log.h"
#include "core/program_folders.h"
#include "platform/process_info.h"

namespace orlato {
namespace {

// The roles whose parts are not in this build yet fail alike, so every path
// through the entry (status, log, message box) already works as it will.
constexpr std::string_view k_not_available = "not available in this build yet";

Status run_host(StartMode mode) {
    // Installation does not exist yet, so a start after an update is a start
    // that shows the settings.
    return run_host_role(mode == StartMode::Updated ? StartMode::ShowSettings : mode);
}
Status run_installer(InstallMode) {
    return fail(std::string(k_not_available));
}
Status run_uninstaller(bool) {
    return fail(std::string(k_not_available));
}
Status run_window_process(const role::WindowProcess&) {
    return fail(std::string(k_not_available));
}

void write_to_standard_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

enum class ErrorBox { Show, Never };

// The host, installer and uninstaller are started by the user or at sign-in,
// often without any shell to show the standard error stream, so their
// failures also go to the log and, where someone is waiting, to a message box.
int report_stopped(const Status& outcome, ErrorBox box) {
    if (outcome) return 0;
    const std::string text = outcome.error().full_text();
    log("orlato stopped: " + text);
    print_error(text);
    // A separate copy is a second copy for trying things out; it never puts
    // a box in front of the user.
    if (box == ErrorBox::Show && !is_separate_copy()) show_error_box(text);
    return 1;
}

int report(const Status& outcome) {
    if (outcome) return 0;
    print_error(outcome.error().full_text());
    return 1;
}

}  // namespace

void print_error(std::string_view text) {
    std::string line = "error: ";
    line.append(text);
    line.push_back('\n');
    write_to_standard_error(line);
}

int run_role(const ProcessRole& role) {
    return std::visit(
        [](const auto& r) -> int {
            using Role = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Role, role::Usage>) {
                write_to_standard_error(usage_text());
                return 1;
            } else if constexpr (std::is_same_v<Role, role::Host>) {
                // At sign-in nobody is waiting for a box.
                return report_stopped(run_host(r.mode),
                                      r.mode == StartMode::Background ? ErrorBox::Never : ErrorBox::Show);
            } else if constexpr (std::is_same_v<Role, role::Installer>) {
                return report_stopped(run_installer(r.mode),
                                      r.mode == InstallMode::Quiet ? ErrorBox::Never : ErrorBox::Show);
            } else if constexpr (std::is_same_v<Role, role::Uninstaller>) {
                return report_stopped(run_uninstaller(r.quiet), r.quiet ? ErrorBox::Never : ErrorBox::Show);
            } else if constexpr (std::is_same_v<Role, role::WindowProcess>) {
                return report(run_window_process(r));
            } else {
                static_assert(std::is_same_v<Role, role::Tool>);
                return report(run_tool(r));
            }
        },
        role);
}

}  // namespace orlato

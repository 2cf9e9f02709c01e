#include "core/search/action_launch.h"

#include <system_error>
#include <utility>

#include "platform/home_folder.h"

namespace orlato {

EnvironmentPairs action_environment(const EnvironmentPairs& inherited, std::string_view text) {
    EnvironmentPairs pairs;
    pairs.reserve(inherited.size() + 1);
    for (const auto& pair : inherited) {
        if (pair.first != k_action_text_variable) pairs.push_back(pair);
    }
    pairs.emplace_back(std::string(k_action_text_variable), std::string(text));
    return pairs;
}

ChildSpec action_child_spec(std::string_view program, std::vector<std::string> arguments,
                            EnvironmentPairs environment,
                            std::optional<std::filesystem::path> working_folder) {
    ChildSpec spec;
    spec.program = std::filesystem::path(std::u8string(program.begin(), program.end()));
    spec.arguments = std::move(arguments);
    spec.environment = std::move(environment);
    if (working_folder) spec.working_folder = std::move(*working_folder);
    spec.input = ChildStream::Pipe;
    spec.output = ChildStream::Pipe;
    spec.errors = ChildStream::Pipe;
    // The user's program is theirs: it may go on after we end, as a program
    // they started themselves would.
    spec.lifetime = ChildLifetime::OnItsOwn;
    spec.lookup = ProgramLookup::SystemSearch;
    return spec;
}

ChildSpec action_child_spec(std::string_view program, std::vector<std::string> arguments,
                            std::string_view text) {
    std::optional<std::filesystem::path> folder = home_folder();
    std::error_code error;
    if (folder && !std::filesystem::is_directory(*folder, error)) folder.reset();
    return action_child_spec(program, std::move(arguments), action_environment(current_environment(), text),
                             std::move(folder));
}

std::string start_failure_reason(const StartFailure& failure, bool on_windows) {
    if (!failure.program_not_found) return failure.error.text;
    return std::string(on_windows ? k_program_not_found_windows : k_program_not_found_linux);
}

}  // namespace orlato

#pragma once
// How an action's program is started: what the launcher is asked for (the
// program looked up as the system looks up programs, the exact argument list,
// our environment with the dictated text in ORLATO_TEXT, the user's home
// folder as the working folder when it exists, all three standard streams as
// pipes, and a program left to run on its own), and the words for a start
// that failed. The launcher itself only reports facts; the policy and the
// wording are here. Pure functions unless a comment says otherwise; any
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace orlato {

// The variable that carries the dictated text to the program.
inline constexpr std::string_view k_action_text_variable = "ORLATO_TEXT";

inline constexpr std::string_view k_program_not_found_windows =
    "Windows cannot find it. Give its whole path, or check its name.";
inline constexpr std::string_view k_program_not_found_linux =
    "Orlato cannot find it. Give its whole path, or check its name.";

// The inherited environment with ORLATO_TEXT set to the text: an inherited
// ORLATO_TEXT is replaced, and the variable comes last.
EnvironmentPairs action_environment(const EnvironmentPairs& inherited, std::string_view text);

// The launch of the program (a UTF-8 name or path) with the arguments, the
// environment and, when given, the working folder.
ChildSpec action_child_spec(std::string_view program, std::vector<std::string> arguments,
                            EnvironmentPairs environment,
                            std::optional<std::filesystem::path> working_folder);

// The same from this process's state: our environment, and the home folder
// when it exists as a folder. Reads the environment and the file system.
ChildSpec action_child_spec(std::string_view program, std::vector<std::string> arguments,
                            std::string_view text);

// The reason shown after "<program> could not be started: ". A program that
// was not found is worded by the system the user runs (the system's own
// message says nothing helpful there); any other failure is the system's
// message.
std::string start_failure_reason(const StartFailure& failure, bool on_windows);

}  // namespace orlato

#pragma once
// What tests that start real programs need to know or do outside the ports,
// once per system (tests/support/linux and tests/support/win32), so that the
// tests themselves read the same on both.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orlato::test {

// Sets or removes a variable of this process's environment.
void set_variable(const std::string& name, const std::string& value);
void unset_variable(const std::string& name);

std::uint32_t current_process_id();

// True when the Windows build runs under Wine; false on Linux.
bool running_under_wine();

// True while the process exists. On Linux a zombie counts, which also checks
// that our child was reaped.
bool process_exists(std::uint32_t pid);

// Whether the process reads as stopped by a signal; nothing where the system
// shows no such state (Windows).
std::optional<bool> process_is_stopped(std::uint32_t pid);

// The system's own message for a file that does not exist, as the adapters
// report it (Wine words it differently from Windows).
std::string missing_file_reason();

// The reason an action run gives for a program the system cannot find.
std::string program_not_found_words();

// What wait() gives for a child ended by terminate(): nothing on Linux (a
// signal leaves no exit code), TerminateProcess's code 1 on Windows.
std::optional<long long> terminated_exit_code();

// The first folder of PATH holding the program (with ".exe" added on
// Windows); empty when none does.
std::filesystem::path find_on_path(std::string_view program);

}  // namespace orlato::test

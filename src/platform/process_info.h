#pragma once
// Process-wide facts of the system: how it lays out a user's folders, the
// running executable and the command line, the standard streams, and the
// error box shown when a role fails. Any thread unless a function says
// otherwise.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlato {

// Where this system keeps a user's files: the Windows folders (APPDATA and
// LOCALAPPDATA) or the XDG base folders. core/program_folders.h lays the
// program's folders out after it.
enum class FolderLayout { Windows, Xdg };
FolderLayout folder_layout();

// This process's id as the system numbers processes.
std::uint32_t current_process_id();

// The full path of the running program file, or nothing when the system
// cannot tell.
std::optional<std::filesystem::path> executable_path();

// The program's arguments without the program name, as UTF-8. On Windows the
// command line is read from the system and split by the C runtime's rules
// (argc and argv are ignored, since mingw builds them in the ANSI code page);
// on Linux they are argv[1..]. Main thread.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Makes the standard streams write exactly the bytes they are given: on
// Windows the C runtime would otherwise turn each line feed into CR LF.
// Call once at start-up, before anything is printed. Main thread.
void prepare_standard_streams();

// Shows the text of a failure that ends the program. Windows: a modal error
// box captioned "Orlato" with an OK button, returning when the user closes
// it. Linux: a critical desktop notice titled "Orlato" through the session
// bus's notification server, returning once the server has taken it; with no
// session bus, nothing (the callers have logged and printed the text).
void show_error_box(std::string_view text);

}  // namespace orlato

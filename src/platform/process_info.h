#pragma once
// Process-wide facts: the instance name of a separate copy, the program's
// folders, the running executable and the command line, and the error box
// shown when a role fails. Built from the pure functions of core/folders.h
// over the real environment. Any thread unless a function says otherwise.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Shows the text in a modal error box captioned "Orlato" with an OK button,
// and returns when the user closes it. On Linux there is no box yet: the
// callers log the text, and this does nothing.
void show_error_box(std::string_view text);

}  // namespace orlato

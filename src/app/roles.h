#pragma once
// Carrying out the process role chosen from the command line, and turning the
// outcome into the exit status. Main thread.

#include <string_view>

#include "core/command_line.h"

namespace orlato {

// Runs the role; 0 on success, 1 on a failure (reported as "error: " + text
// on the standard error stream) or after printing the usage text.
int run_role(const ProcessRole& role);

// Writes "error: " + text and a line feed to the standard error stream.
void print_error(std::string_view text);

}  // namespace orlato

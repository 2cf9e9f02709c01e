#pragma once
// Writing an argument list as a Windows command line. Windows hands a program
// one string, which the program splits itself (the C runtime's rules, which
// CommandLineToArgvW follows too); quoting each argument by those rules lets
// an exact argument list survive the trip. The process launcher of Windows
// builds its command lines with it; it lives here, free of the system's
// headers, so that the rule is tested on every system. Pure; any thread.

#include <string>
#include <string_view>

namespace orlato {

// The argument as it is written on a Windows command line so that the
// program's own splitting (the C runtime's, CommandLineToArgvW's, and
// parse_action_arguments' in core/search/action_arguments.h) gives back
// exactly `argument`: unchanged when it is not empty and holds no white space
// or double quote, else in double quotes with every double quote escaped by a
// backslash and the backslashes before a double quote (including the closing
// one) doubled.
std::string quote_windows_argument(std::string_view argument);

}  // namespace orlato

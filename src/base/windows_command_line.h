#pragma once
// The Windows command line as text: how Windows programs split the one string
// they are started with into arguments. Pure text rules, kept here so that
// every system's build can test them. Any thread.

#include <string>
#include <string_view>
#include <vector>

namespace orlato {

// Splits a command line by the rules of the Microsoft C runtime (the rules
// documented for main's argv since Visual C++ 2008), which Windows programs
// use to read their arguments:
// - The first argument is the program name: double quotes toggle quoting and
//   are dropped, backslashes are plain characters, and a space or tab outside
//   quotes ends it.
// - After it, spaces and tabs outside quotes separate arguments; runs of them
//   count as one, and none make an argument at the end.
// - A double quote toggles quoting. Inside quotes, two double quotes in a row
//   give one literal double quote and quoting goes on. (CommandLineToArgvW and
//   the C runtime before 2008 end the quoting there instead; the newer rule is
//   what programs built today see, and quoting tools produce \" anyway.)
// - 2n backslashes before a double quote give n backslashes, and the quote
//   acts as above; 2n+1 backslashes give n backslashes and a literal quote.
//   Backslashes anywhere else are literal.
// - "" outside quotes is an empty argument.
// The UTF-16 form is the one Windows hands over; the UTF-8 form follows the
// same rules byte by byte (every character that matters is ASCII), and a
// broken sequence in the input passes through as it is.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);
std::vector<std::string> split_command_line(std::string_view command_line);

// The argument as it is written on a Windows command line so that the
// program's own splitting (the C runtime's, CommandLineToArgvW's, and the
// rules of parse_action_arguments) gives back exactly `argument`: unchanged when it is not empty
// and holds no white space or double quote, else in double quotes with every
// double quote escaped by a backslash and the backslashes before a double
// quote (including the closing one) doubled.
std::string quote_windows_argument(std::string_view argument);

}  // namespace orlato

#pragma once
// An action's argument text: splitting it into arguments the way Windows
// programs split their command line, and putting the dictated text in place
// of "{text}". The way back, quoting each argument so that a Windows program
// receives exactly that list, is base/windows_quoting.h. Pure functions; any
// thread.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orlato {

// The placeholder for the dictated text in an action's arguments.
inline constexpr std::string_view k_text_placeholder = "{text}";

// Splits `arguments` and replaces every argument that is exactly "{text}" by
// `text`, which stays one argument whatever it holds. The splitting rules:
// - spaces and tabs outside double quotes separate arguments; runs of them
//   count as one;
// - a double quote toggles quoting (so "" is an empty argument, and a"b"c is
//   the one argument abc);
// - 2n backslashes before a double quote give n backslashes and the quote
//   toggles; 2n+1 give n backslashes and a literal double quote; backslashes
//   anywhere else are literal.
// An argument that holds "{text}" together with other characters fails with
// "Put {text} apart from other text, as an argument of its own. " + the
// argument + " is not.": the text is never spliced into other text, which
// could change what the argument means to the program.
Result<std::vector<std::string>> parse_action_arguments(std::string_view arguments, std::string_view text);

}  // namespace orlato

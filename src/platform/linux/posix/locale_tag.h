#pragma once
// Linux names the languages its user reads as POSIX locales; the program
// speaks language tags. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orlato {

// A POSIX locale name as a language tag: "de_DE.UTF-8" and "de_DE@euro" read
// "de-DE". Nothing for "C", "POSIX" and empty names, which name no language.
// Used where the system keeps its display languages as locale names.
std::optional<std::string> locale_to_language_tag(std::string_view locale);

}  // namespace orlato

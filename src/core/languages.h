#pragma once
// The dictation languages offered by name, display names for any tag, and the
// filtering of the user's system display languages. Any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlato {

struct LanguageEntry {
    std::string_view tag;
    std::string_view english_name;
    std::string_view native_name;
};

std::span<const LanguageEntry> language_table();
const LanguageEntry* find_language(std::string_view tag);
std::string language_display_name(std::string_view tag);

// Steps 2 and 3 of reading the system display languages: trims, keeps tags of
// 1 to 35 ASCII letters, digits and '-', drops case-insensitive repeats, stops after 8.
std::vector<std::string> accept_display_languages(const std::vector<std::string>& raw);

// The first-start `languages` value from the display languages: at most 3
// tags of a 2-3 letter language and a 2 letter region, one per language,
// normalised to "ll-RR"; {"en-US"} when none qualifies.
std::vector<std::string> first_start_languages(const std::vector<std::string>& display_languages);

// The accepted display languages of this system (accept_display_languages
// of platform/display_languages.h's raw list), read on first use and kept for
// the life of the process: a change of display language takes effect for
// programs at the next sign-in anyway.
const std::vector<std::string>& system_languages();

}  // namespace orlato

#pragma once
// The dictation languages offered by name, display names for any tag, and the
// filtering of the user's system display languages. Pure; any thread.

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

// A POSIX locale name as a language tag: "de_DE.UTF-8" and "de_DE@euro" read
// "de-DE". Nothing for "C", "POSIX" and empty names, which name no language.
// Used where the system keeps its display languages as locale names.
std::optional<std::string> locale_to_language_tag(std::string_view locale);

}  // namespace orlato

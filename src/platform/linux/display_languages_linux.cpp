#include "platform/display_languages.h"

#include <string_view>

#include "base/text.h"
#include "core/languages.h"
#include "platform/environment.h"

namespace orlato {

// Linux keeps no list of display languages; the locale variables say which
// languages the user reads. They are taken in the order in which gettext
// prefers them: LANGUAGE (itself a colon-separated list of preferences), then
// LC_ALL, LC_MESSAGES and LANG. All of them go into the list, so a user with
// LANGUAGE=de:en and LANG=fr_FR.UTF-8 is offered German, English and French;
// repeats are dropped later by accept_display_languages.
std::vector<std::string> read_display_languages() {
    const Environment& environment = process_environment();
    std::vector<std::string> tags;
    auto add = [&](std::string_view locale) {
        if (auto tag = locale_to_language_tag(locale)) tags.push_back(std::move(*tag));
    };
    if (auto language = environment.get("LANGUAGE"))
        for (std::string_view piece : split(*language, ':')) add(piece);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (auto value = environment.get(name)) add(*value);
    return tags;
}

const std::vector<std::string>& system_languages() {
    static const std::vector<std::string> languages = accept_display_languages(read_display_languages());
    return languages;
}

}  // namespace orlato

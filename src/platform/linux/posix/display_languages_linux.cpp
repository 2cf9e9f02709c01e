#include "platform/display_languages.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/environment.h"
#include "platform/linux/posix/locale_tag.h"

namespace orlato {

std::optional<std::string> locale_to_language_tag(std::string_view locale) {
    // A POSIX locale name reads language[_territory][.codeset][@modifier];
    // only the language and territory say which language the user reads.
    std::string_view name = trim_unicode(locale);
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    std::string tag(name);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// Linux keeps no list of display languages; the locale variables say which
// languages the user reads. They are taken in the order in which gettext
// prefers them: LANGUAGE (itself a colon-separated list of preferences), then
// LC_ALL, LC_MESSAGES and LANG. All of them go into the list, so a user with
// LANGUAGE=de:en and LANG=fr_FR.UTF-8 is offered German, English and French;
// repeats are dropped later, when the program filters the list.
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

}  // namespace orlato

#include "core/languages.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/display_languages.h"

namespace orlato {
namespace {

// Languages offered by name. The order is the order of the settings window's
// list, and a lookup by language subtag alone takes the first entry of that
// language, so the region listed first is the one a bare "pt" or "en" means.
// Languages with more than one entry carry the region in both names; the
// rest use the plain language name.
constexpr std::array<LanguageEntry, 68> k_languages = {{
    {"af-ZA", "Afrikaans", "Afrikaans"},
    {"sq-AL", "Albanian", "Shqip"},
    {"ar-SA", "Arabic", "العربية"},
    {"hy-AM", "Armenian", "Հայերեն"},
    {"az-AZ", "Azerbaijani", "Azərbaycan"},
    {"eu-ES", "Basque", "Euskara"},
    {"be-BY", "Belarusian", "Беларуская"},
    {"bn-BD", "Bengali", "বাংলা"},
    {"bs-BA", "Bosnian", "Bosanski"},
    {"bg-BG", "Bulgarian", "Български"},
    {"ca-ES", "Catalan", "Català"},
    {"zh-CN", "Chinese (Simplified)", "中文（简体）"},
    {"zh-TW", "Chinese (Traditional)", "中文（繁體）"},
    {"hr-HR", "Croatian", "Hrvatski"},
    {"cs-CZ", "Czech", "Čeština"},
    {"da-DK", "Danish", "Dansk"},
    {"nl-NL", "Dutch", "Nederlands"},
    {"en-US", "English (United States)", "English (United States)"},
    {"en-GB", "English (United Kingdom)", "English (United Kingdom)"},
    {"et-EE", "Estonian", "Eesti"},
    {"fil-PH", "Filipino", "Filipino"},
    {"fi-FI", "Finnish", "Suomi"},
    {"fr-FR", "French (France)", "Français (France)"},
    {"fr-CA", "French (Canada)", "Français (Canada)"},
    {"gl-ES", "Galician", "Galego"},
    {"ka-GE", "Georgian", "ქართული"},
    {"de-DE", "German", "Deutsch"},
    {"el-GR", "Greek", "Ελληνικά"},
    {"gu-IN", "Gujarati", "ગુજરાતી"},
    {"he-IL", "Hebrew", "עברית"},
    {"hi-IN", "Hindi", "हिन्दी"},
    {"hu-HU", "Hungarian", "Magyar"},
    {"is-IS", "Icelandic", "Íslenska"},
    {"id-ID", "Indonesian", "Bahasa Indonesia"},
    {"it-IT", "Italian", "Italiano"},
    {"ja-JP", "Japanese", "日本語"},
    {"kn-IN", "Kannada", "ಕನ್ನಡ"},
    {"kk-KZ", "Kazakh", "Қазақ тілі"},
    {"ko-KR", "Korean", "한국어"},
    {"lv-LV", "Latvian", "Latviešu"},
    {"lt-LT", "Lithuanian", "Lietuvių"},
    {"mk-MK", "Macedonian", "Македонски"},
    {"ms-MY", "Malay", "Bahasa Melayu"},
    {"ml-IN", "Malayalam", "മലയാളം"},
    {"mr-IN", "Marathi", "मराठी"},
    {"nb-NO", "Norwegian", "Norsk"},
    {"fa-IR", "Persian", "فارسی"},
    {"pl-PL", "Polish", "Polski"},
    {"pt-PT", "Portuguese (Portugal)", "Português (Portugal)"},
    {"pt-BR", "Portuguese (Brazil)", "Português (Brasil)"},
    {"pa-IN", "Punjabi", "ਪੰਜਾਬੀ"},
    {"ro-RO", "Romanian", "Română"},
    {"ru-RU", "Russian", "Русский"},
    {"sr-RS", "Serbian", "Српски"},
    {"sk-SK", "Slovak", "Slovenčina"},
    {"sl-SI", "Slovenian", "Slovenščina"},
    {"es-ES", "Spanish (Spain)", "Español (España)"},
    {"es-MX", "Spanish (Mexico)", "Español (México)"},
    {"sw-KE", "Swahili", "Kiswahili"},
    {"sv-SE", "Swedish", "Svenska"},
    {"ta-IN", "Tamil", "தமிழ்"},
    {"te-IN", "Telugu", "తెలుగు"},
    {"th-TH", "Thai", "ไทย"},
    {"tr-TR", "Turkish", "Türkçe"},
    {"uk-UA", "Ukrainian", "Українська"},
    {"ur-PK", "Urdu", "اردو"},
    {"vi-VN", "Vietnamese", "Tiếng Việt"},
    {"cy-GB", "Welsh", "Cymraeg"},
}};

constexpr std::size_t k_max_display_languages = 8;
constexpr std::size_t k_max_display_language_bytes = 35;
constexpr std::size_t k_max_first_start_languages = 3;

// Position of the first '-' or '_', the separators users and systems write
// between language and region.
std::size_t subtag_separator(std::string_view tag) { return tag.find_first_of("-_"); }

std::string_view entry_language(const LanguageEntry& entry) {
    return entry.tag.substr(0, entry.tag.find('-'));
}

bool all_ascii_letters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_alpha(c); });
}

bool contains_ascii_ci(const std::vector<std::string>& list, std::string_view text) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return equals_ascii_ci(s, text); });
}

}  // namespace

std::span<const LanguageEntry> language_table() { return k_languages; }

const LanguageEntry* find_language(std::string_view tag) {
    const std::string_view trimmed = trim_unicode(tag);
    for (const auto& entry : k_languages)
        if (equals_ascii_ci(entry.tag, trimmed)) return &entry;
    const std::string language = ascii_lower(trim_unicode(trimmed.substr(0, subtag_separator(trimmed))));
    for (const auto& entry : k_languages)
        if (entry_language(entry) == language) return &entry;
    return nullptr;
}

std::string language_display_name(std::string_view tag) {
    const std::string_view trimmed = trim_unicode(tag);
    const LanguageEntry* entry = find_language(trimmed);
    if (entry == nullptr) return std::string(trimmed);
    if (equals_ascii_ci(entry->tag, trimmed)) return std::string(entry->native_name);

    // Found by the language alone: the entry's region would be wrong for this
    // tag, so the name loses it and shows the tag's own region instead.
    std::string name(entry->native_name.substr(0, entry->native_name.find(" (")));
    const std::size_t separator = subtag_separator(trimmed);
    if (separator != std::string_view::npos && separator + 1 < trimmed.size())
        name += " (" + std::string(trimmed.substr(separator + 1)) + ")";
    return name;
}

std::vector<std::string> accept_display_languages(const std::vector<std::string>& raw) {
    std::vector<std::string> accepted;
    for (const auto& item : raw) {
        if (accepted.size() == k_max_display_languages) break;
        const std::string_view tag = trim_unicode(item);
        if (tag.empty() || tag.size() > k_max_display_language_bytes) continue;
        if (!std::all_of(tag.begin(), tag.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; })) continue;
        if (contains_ascii_ci(accepted, tag)) continue;
        accepted.emplace_back(tag);
    }
    return accepted;
}

std::vector<std::string> first_start_languages(const std::vector<std::string>& display_languages) {
    std::vector<std::string> kept;
    std::vector<std::string> kept_languages;
    for (const auto& item : display_languages) {
        if (kept.size() == k_max_first_start_languages) break;
        const std::string_view tag = trim_unicode(item);
        const std::size_t dash = tag.find('-');
        if (dash == std::string_view::npos) continue;
        const std::string_view language = tag.substr(0, dash);
        const std::string_view region = tag.substr(dash + 1);
        if (language.size() < 2 || language.size() > 3 || !all_ascii_letters(language)) continue;
        if (region.size() != 2 || !all_ascii_letters(region)) continue;
        if (contains_ascii_ci(kept_languages, language)) continue;
        kept_languages.emplace_back(language);
        kept.push_back(ascii_lower(language) + "-" + ascii_upper(region));
    }
    if (kept.empty()) kept.emplace_back("en-US");
    return kept;
}

const std::vector<std::string>& system_languages() {
    static const std::vector<std::string> languages = accept_display_languages(read_display_languages());
    return languages;
}

}  // namespace orlato

#include "core/languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato {
namespace {

using Tags = std::vector<std::string>;

TEST(LanguageTable, HasTheOfferedLanguagesInOrder) {
    const std::vector<std::string_view> expected_tags = {
        "af-ZA", "sq-AL", "ar-SA", "hy-AM", "az-AZ", "eu-ES", "be-BY", "bn-BD", "bs-BA", "bg-BG", "ca-ES", "zh-CN",
        "zh-TW", "hr-HR", "cs-CZ", "da-DK", "nl-NL", "en-US", "en-GB", "et-EE", "fil-PH", "fi-FI", "fr-FR", "fr-CA",
        "gl-ES", "ka-GE", "de-DE", "el-GR", "gu-IN", "he-IL", "hi-IN", "hu-HU", "is-IS", "id-ID", "it-IT", "ja-JP",
        "kn-IN", "kk-KZ", "ko-KR", "lv-LV", "lt-LT", "mk-MK", "ms-MY", "ml-IN", "mr-IN", "nb-NO", "fa-IR", "pl-PL",
        "pt-PT", "pt-BR", "pa-IN", "ro-RO", "ru-RU", "sr-RS", "sk-SK", "sl-SI", "es-ES", "es-MX", "sw-KE", "sv-SE",
        "ta-IN", "te-IN", "th-TH", "tr-TR", "uk-UA", "ur-PK", "vi-VN", "cy-GB",
    };
    std::vector<std::string_view> tags;
    for (const auto& entry : language_table()) {
        tags.push_back(entry.tag);
        EXPECT_FALSE(entry.english_name.empty()) << entry.tag;
        EXPECT_FALSE(entry.native_name.empty()) << entry.tag;
    }
    EXPECT_EQ(tags, expected_tags);
}

TEST(LanguageTable, NamesTheTellingRowsExactly) {
    const struct {
        std::string_view tag, english, native;
    } rows[] = {
        {"zh-CN", "Chinese (Simplified)", "中文（简体）"},
        {"zh-TW", "Chinese (Traditional)", "中文（繁體）"},
        {"en-US", "English (United States)", "English (United States)"},
        {"en-GB", "English (United Kingdom)", "English (United Kingdom)"},
        {"fr-CA", "French (Canada)", "Français (Canada)"},
        {"pt-BR", "Portuguese (Brazil)", "Português (Brasil)"},
        {"es-MX", "Spanish (Mexico)", "Español (México)"},
        {"fil-PH", "Filipino", "Filipino"},
        {"nb-NO", "Norwegian", "Norsk"},
        {"sr-RS", "Serbian", "Српски"},
        {"de-DE", "German", "Deutsch"},
    };
    for (const auto& row : rows) {
        const LanguageEntry* entry = find_language(row.tag);
        ASSERT_NE(entry, nullptr) << row.tag;
        EXPECT_EQ(entry->tag, row.tag);
        EXPECT_EQ(entry->english_name, row.english);
        EXPECT_EQ(entry->native_name, row.native);
    }
}

TEST(FindLanguage, FallsBackToTheFirstEntryOfTheLanguage) {
    const struct {
        std::string_view input;
        std::string_view found;  // empty: no entry
    } cases[] = {
        {"en", "en-US"},   {"zh", "zh-CN"},    {"pt", "pt-PT"},      {"es", "es-ES"},    {"fr", "fr-FR"},
        {"EN-gb", "en-GB"}, {" fr-CA\t", "fr-CA"}, {"pt_BR", "pt-PT"}, {"fil", "fil-PH"}, {"FIL_ph", "fil-PH"},
        {"de-AT", "de-DE"}, {"nb", "nb-NO"},   {"xx-YY", ""},         {"", ""},          {"-", ""},
        {"e", ""},         {"eng", ""},        {"fi", "fi-FI"},       {"fil-", "fil-PH"},
    };
    for (const auto& c : cases) {
        const LanguageEntry* entry = find_language(c.input);
        if (c.found.empty()) {
            EXPECT_EQ(entry, nullptr) << c.input;
        } else {
            ASSERT_NE(entry, nullptr) << c.input;
            EXPECT_EQ(entry->tag, c.found) << c.input;
        }
    }
}

TEST(LanguageDisplayName, UsesNativeNamesAndTheGivenRegion) {
    const struct {
        std::string_view input;
        std::string expected;
    } cases[] = {
        {"EN-us", "English (United States)"},
        {"de-DE", "Deutsch"},
        {"de-AT", "Deutsch (AT)"},
        {"de", "Deutsch"},
        {"pt_BR", "Português (BR)"},
        {"pt-BR", "Português (Brasil)"},
        {"fr-CH", "Français (CH)"},
        {"fr", "Français"},
        {"en-AU", "English (AU)"},
        {"es-419", "Español (419)"},
        {"xx-YY", "xx-YY"},
        {"  xx-YY ", "xx-YY"},
        {"zh", "中文（简体）"},  // full-width parentheses are not cut
        {"zh-HK", "中文（简体） (HK)"},
        {" ja-JP ", "日本語"},
        {"sr", "Српски"},
        {"de-", "Deutsch"},  // an empty region part is no region
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(language_display_name(c.input), c.expected) << c.input;
}

TEST(AcceptDisplayLanguages, TrimsFiltersAndDropsRepeats) {
    const struct {
        const char* name;
        Tags raw;
        Tags expected;
    } cases[] = {
        {"repeat and pseudo-locale", {"en-US", "EN-us", "de-DE", "qps-ploc "}, {"en-US", "de-DE", "qps-ploc"}},
        {"first eight only",
         {"en-US", "de-DE", "fr-FR", "it-IT", "es-ES", "nl-NL", "pl-PL", "sv-SE", "da-DK", "fi-FI"},
         {"en-US", "de-DE", "fr-FR", "it-IT", "es-ES", "nl-NL", "pl-PL", "sv-SE"}},
        {"underscore and inner space dropped", {"de_DE", "en US", "fr-FR"}, {"fr-FR"}},
        {"repeats do not count toward eight",
         {"a", "A", "b", "B", "c", "d", "e", "f", "g", "h", "i"},
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"empty and too long dropped",
         {"", "   ", std::string(36, 'a'), std::string(35, 'b')},
         {std::string(35, 'b')}},
        {"non-ASCII dropped", {"de-DÉ", "zh-Hans-CN", "x-\u00A0y"}, {"zh-Hans-CN"}},
        {"Unicode space trimmed", {"\u3000ja-JP\u00A0"}, {"ja-JP"}},
        {"empty list", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(accept_display_languages(c.raw), c.expected) << c.name;
}

TEST(FirstStartLanguages, KeepsOneTagPerLanguageUpToThree) {
    const struct {
        const char* name;
        Tags display;
        Tags expected;
    } cases[] = {
        {"one per language", {"de-DE", "de-AT", "fr-CH", "en-US", "it-IT"}, {"de-DE", "fr-CH", "en-US"}},
        {"normalised case", {"EN-gb", "FIL-ph"}, {"en-GB", "fil-PH"}},
        {"language repeat ignores case", {"de-DE", "DE-ch"}, {"de-DE"}},
        {"shapes not kept",
         {"de", "qps-ploc", "zh-Hans-CN", "es-419", "a-BC", "abcd-EF", "d1-DE", "de-D1", "de_DE", "-DE"},
         {"en-US"}},
        {"shapes skipped before good ones", {"zh-Hans", "sr-Latn-RS", " pt-BR ", "uk-UA"}, {"pt-BR", "uk-UA"}},
        {"nothing at all", {}, {"en-US"}},
    };
    for (const auto& c : cases) EXPECT_EQ(first_start_languages(c.display), c.expected) << c.name;
}

}  // namespace
}  // namespace orlato

/*
 * Checks how the locale variables of a Linux session become language tags such as de-DE. One test
 * reads the variables afresh for each case, one covers the list that is read once and then kept,
 * and the last converts single locale names without touching the environment. The environment
 * belongs to the whole process, so the fixture clears the four variables before a test and
 * restores them after it, and its tests must not run on parallel threads.
 */
#include "platform/display_languages.h"
#include "platform/linux/posix/locale_tag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/languages.h"

namespace orlato {
namespace {

// The order is shared: m_saved and the values in set_all are matched to these names by index.
constexpr const char* k_variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the locale variables for one test and puts the old values back after it.
class LocaleVariables : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : k_variables) {
            const char* value = std::getenv(name);
            // Copies the text before unsetenv can invalidate the pointer. An unset variable is
            // kept apart from one set to an empty string, so each is restored as it was.
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(k_variables); ++i) {
            if (m_saved[i])
                setenv(k_variables[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(k_variables[i]);
        }
    }
    // Null leaves the variable unset.
    static void set_all(const char* language, const char* lc_all, const char* lc_messages, const char* lang) {
        // Must follow the order of k_variables.
        const char* values[] = {language, lc_all, lc_messages, lang};
        for (std::size_t i = 0; i < std::size(k_variables); ++i) {
            if (values[i])
                setenv(k_variables[i], values[i], 1);
            else
                unsetenv(k_variables[i]);
        }
    }

private:
    std::vector<std::optional<std::string>> m_saved;
};

TEST_F(LocaleVariables, ReadsTheVariablesInOrderOfPreference) {
    // All the variables add to the result; the first one set does not hide the rest. In the
    // LANGUAGE list the empty entry between two colons is skipped, and LANG still adds pt-BR at
    // the end.
    const struct {
        const char* name;
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, {}},
        {"LANG alone", nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
        {"all four in order", "sv_SE", "it_IT.UTF-8", "es_ES@euro", "nl_NL.UTF-8",
         {"sv-SE", "it-IT", "es-ES", "nl-NL"}},
        {"LANGUAGE is a list", "de_DE:en::fr_CA.UTF-8", nullptr, nullptr, "pt_BR.UTF-8",
         {"de-DE", "en", "fr-CA", "pt-BR"}},
        {"C and POSIX name no language", nullptr, "POSIX", "C", "C.UTF-8", {}},
        {"empty values skipped", "", "", "en_GB.UTF-8", "", {"en-GB"}},
        {"repeats kept in the raw list", nullptr, "de_DE.UTF-8", nullptr, "de_DE.UTF-8", {"de-DE", "de-DE"}},
    };
    for (const auto& c : cases) {
        // Sets or clears all four, so nothing carries over from the case before.
        set_all(c.language, c.lc_all, c.lc_messages, c.lang);
        EXPECT_EQ(read_display_languages(), c.expected) << c.name;
    }
}

TEST_F(LocaleVariables, SystemLanguagesAreReadOnceAndFiltered) {
    // German is named twice here but expected once below, unlike in the raw list.
    set_all("de_DE:de_DE", nullptr, nullptr, "fr_FR.UTF-8");
    // This is the only test that asks for the cached list, so its first read
    // sees the variables set here.
    const std::vector<std::string>& first = system_languages();
    EXPECT_EQ(first, (std::vector<std::string>{"de-DE", "fr-FR"}));
    // A real copy is needed, since first refers to the kept list itself and would change along
    // with it.
    const std::vector<std::string> copy = first;
    // A second read would now give ja-JP.
    set_all(nullptr, nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_EQ(&system_languages(), &first);
    EXPECT_EQ(system_languages(), copy);
}

TEST(LocaleToLanguageTag, DropsCodesetAndModifier) {
    // The tag ends at the first dot or at sign, and the underscore becomes a hyphen. With nothing
    // left before the dot, as in ".UTF-8", there is no tag.
    const struct {
        std::string_view locale;
        std::optional<std::string> expected;
    } cases[] = {
        {"de_DE.UTF-8", "de-DE"},
        {"de_DE@euro", "de-DE"},
        {"sr_RS.UTF-8@latin", "sr-RS"},
        {"en_US", "en-US"},
        {"fr", "fr"},
        {"pt_BR.utf8", "pt-BR"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
        {".UTF-8", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(locale_to_language_tag(c.locale), c.expected) << c.locale;
}

}  // namespace
}  // namespace orlato

#include "core/settings/speech_providers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings_test_support.h"

namespace orlato {
namespace {

// Every row's word reads back as its provider and is written out the same,
// through the whole file, not only the word lookup: the reader and the
// writer must both take the table's words.
TEST(SpeechProviders, EveryRowsWordIsReadAndWrittenAsItsProvider) {
    for (const SpeechProviderInfo& row : k_speech_providers) {
        const std::string word(row.settings_word);
        SCOPED_TRACE(word);
        EXPECT_EQ(parse_provider(row.settings_word), row.provider);
        EXPECT_EQ(provider_name(row.provider), row.settings_word);

        const SettingsRead read = read_settings("provider = " + word + "\nmodel = m\n");
        EXPECT_TRUE(read.report.problems.empty());
        EXPECT_EQ(read.settings.provider, row.provider);
        const std::string written = format_settings(read.settings);
        EXPECT_NE(written.find("\nprovider = " + word + "\n"), std::string::npos) << written;
        EXPECT_EQ(read_settings(written).settings, read.settings);
    }
}

// Files written by released versions hold these words; a row renamed in the
// table would turn each such file into a "Speech provider not recognized".
TEST(SpeechProviders, WordsOfReleasedFilesStillNameTheirProviders) {
    struct Case {
        std::string_view word;
        Provider provider;
    };
    const Case cases[] = {
        {"google-cloud", Provider::GoogleCloud},
        {"gemini", Provider::Gemini},
        {"local", Provider::Local},
        {"orlato-pro", Provider::OrlatoPro},
    };
    for (const Case& c : cases) EXPECT_EQ(provider_from_word(c.word), c.provider) << c.word;
}

TEST(SpeechProviders, WordsAndNamesAreUniqueAndNeverEmpty) {
    std::set<std::string_view> words;
    std::set<std::string_view> names;
    for (const SpeechProviderInfo& row : k_speech_providers) {
        EXPECT_FALSE(row.settings_word.empty());
        EXPECT_FALSE(row.name.empty());
        EXPECT_TRUE(words.insert(row.settings_word).second) << "word used twice: " << row.settings_word;
        EXPECT_TRUE(names.insert(row.name).second) << "name used twice: " << row.name;
        // The start gate asks for the key by the row's variable.
        EXPECT_EQ(row.need == ProviderNeed::ApiKey, !row.key_variable.empty()) << row.settings_word;
    }
}

}  // namespace
}  // namespace orlato

#include "core/stt/recognizers.h"

#include <gtest/gtest.h>

#include "core/settings/speech_providers.h"
#include "core/stt/provider_slot.h"

namespace orlato {
namespace {

// Each provider the settings can name has a recognizer in the program's
// registry, and building goes through that row: the settings reach the
// provider's own checks (here the answer of a setup that is not done yet, or
// of a model that is not on this PC), never a gap in the registry.
TEST(Recognizers, EveryProviderOfTheTableHasAConstructor) {
    const MapEnvironment empty;
    for (const SpeechProviderInfo& row : k_speech_providers) {
        SCOPED_TRACE(row.settings_word);
        ASSERT_NE(recognizer_constructor(row.provider), nullptr);
        Settings settings;
        settings.provider = row.provider;
        settings.model = "no-such-model";
        const auto built = build_provider(settings, empty);
        ASSERT_FALSE(built.has_value());
        EXPECT_NE(built.error().text, "the speech provider could not be built");
    }
}

TEST(Recognizers, AValueOutsideTheEnumIsRefusedInPlainWords) {
    const auto outside = static_cast<Provider>(k_speech_providers.size());
    EXPECT_EQ(recognizer_constructor(outside), nullptr);
    Settings settings;
    settings.provider = outside;
    settings.model = "m";
    const auto built = build_provider(settings, MapEnvironment{});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), (Error{ErrorKind::Transcription, "the speech provider could not be built"}));
}

}  // namespace
}  // namespace orlato

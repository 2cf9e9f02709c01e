#include "core/stt/local/local_provider.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

TEST(BuildLocalProvider, NamesWhatTheUserHasToFix) {
    const struct {
        std::string model;
        std::string error;
    } cases[] = {
        {"whisper-huge", "\"whisper-huge\" is not a local model Orlato knows"},
        // An online model is not a local one, whatever its id.
        {"orlato-pro", "\"orlato-pro\" is not a local model Orlato knows"},
        // Found without regard to case; its 2 GB file is on no test machine.
        {"QWEN3-ASR-1.7B", "Qwen3-ASR 1.7B is not installed; open Settings, select it and press Install"},
        // A value pasted by mistake is quoted at its first 200 bytes.
        {std::string(5'000'000, 'm'),
         "\"" + std::string(200, 'm') + "\xE2\x80\xA6 (5000000 bytes)\" is not a local model Orlato knows"},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.provider = Provider::Local;
        settings.model = c.model;
        settings.graphics_card = false;
        const auto provider = build_local_provider(settings);
        ASSERT_FALSE(provider.has_value()) << c.model.substr(0, 20);
        EXPECT_EQ(provider.error(), (Error{ErrorKind::TranscriptionSetup, c.error})) << c.model.substr(0, 20);
    }
}

}  // namespace
}  // namespace orlato

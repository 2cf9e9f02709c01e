#include "core/stt/provider_slot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include "base/thread_name.h"
#include "fakes/fake_speech.h"
#include "support/eventually.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using testing_support::eventually;
using testing_support::LogLines;

// A builder that fails as many times as asked and then builds, counting calls
// and noting the thread it ran on.
struct CountingBuilder {
    std::atomic<int> calls{0};
    std::atomic<int> failures_left{0};
    std::shared_ptr<SpeechProvider> provider = std::make_shared<FakeSpeechProvider>();
    std::string thread;

    ProviderBuilder builder() {
        return [this](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> {
            // Noted before counting, so a test that saw the count sees the name.
            thread = current_thread_name();
            ++calls;
            if (failures_left > 0) {
                --failures_left;
                return fail("no Google Cloud project is set; set Google Cloud Speech up under Settings, Models",
                            ErrorKind::TranscriptionSetup);
            }
            return provider;
        };
    }
};

TEST(ProviderSlot, BuildsOnceAndHandsOutTheSameProvider) {
    CountingBuilder counting;
    ProviderSlot slot(Settings{}, counting.builder());
    ASSERT_EQ(slot.get(), counting.provider);
    ASSERT_EQ(slot.get(), counting.provider);
    EXPECT_EQ(counting.calls, 1);
}

TEST(ProviderSlot, FailureIsNotKeptSoTheNextGetBuildsAgain) {
    CountingBuilder counting;
    counting.failures_left = 1;
    ProviderSlot slot(Settings{}, counting.builder());
    EXPECT_EQ(slot.get().error().kind, ErrorKind::TranscriptionSetup);
    EXPECT_EQ(slot.get(), counting.provider);
    EXPECT_EQ(counting.calls, 2);
}

TEST(ProviderSlot, PrepareBuildsAheadOnTheConnectThread) {
    CountingBuilder counting;
    LogLines log;
    auto slot = prepare_provider(Settings{}, counting.builder(), log.sink());
    ASSERT_TRUE(eventually([&] { return counting.calls == 1; }));
    // The dictation that follows waits on the slot's lock and uses that build.
    EXPECT_EQ(slot->get(), counting.provider);
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(counting.thread, "orlato-connect");
    EXPECT_TRUE(log.lines().empty());
}

TEST(ProviderSlot, PrepareOnlyLogsAFailureAndTheFirstDictationTriesAgain) {
    CountingBuilder counting;
    counting.failures_left = 1;
    LogLines log;
    auto slot = prepare_provider(Settings{}, counting.builder(), log.sink());
    ASSERT_TRUE(eventually([&] { return !log.lines().empty(); }));
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("speech provider not ready: no Google Cloud project is set; set "
                                                    "Google Cloud Speech up under Settings, Models"));
    EXPECT_EQ(slot->get(), counting.provider);
}

TEST(ProviderSlot, SlotDroppedWhileItsProviderIsStillBuildingGoesQuietly) {
    CountingBuilder counting;
    std::atomic<bool> go{false};
    auto slow = [&](const Settings& s) {
        while (!go) std::this_thread::yield();
        return counting.builder()(s);
    };
    auto slot = prepare_provider(Settings{}, slow);
    std::weak_ptr<ProviderSlot> watch = slot;
    slot.reset();  // the connect thread now holds the last reference
    go = true;
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
    EXPECT_EQ(counting.calls, 1);
}

struct BuildCase {
    std::string name;
    Provider provider;
    std::string model;
    std::optional<std::string> project_id;
    std::optional<std::string> gemini_key;
    Error expected;
    friend void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }
};

class BuildProviderErrors : public ::testing::TestWithParam<BuildCase> {};

const Error k_no_model{ErrorKind::TranscriptionSetup, "no speech model is chosen; pick one under Settings, Models"};
const Error k_no_key{ErrorKind::TranscriptionSetup,
                     "no Gemini API key is stored; set Google Gemini up under Settings, Models"};
const Error k_no_project{ErrorKind::TranscriptionSetup,
                         "no Google Cloud project is set; set Google Cloud Speech up under Settings, Models"};
const Error k_not_here{ErrorKind::Transcription, "not available in this build yet"};

TEST_P(BuildProviderErrors, NameWhatTheUserHasToSetUp) {
    const BuildCase& c = GetParam();
    Settings settings;
    settings.provider = c.provider;
    settings.model = c.model;
    settings.project_id = c.project_id;
    MapEnvironment environment;
    if (c.gemini_key) environment.set("GEMINI_API_KEY", *c.gemini_key);
    auto built = build_provider(settings, environment);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildProviderErrors,
    ::testing::Values(
        // The model comes first, whatever the provider.
        BuildCase{"LocalWithoutModel", Provider::Local, "", std::nullopt, std::nullopt, k_no_model},
        BuildCase{"GeminiWithKeyButNoModel", Provider::Gemini, "", std::nullopt, "key", k_no_model},
        BuildCase{"CloudWithProjectButNoModel", Provider::GoogleCloud, "", "p", std::nullopt, k_no_model},
        BuildCase{"ProWithoutModel", Provider::OrlatoPro, "", std::nullopt, std::nullopt, k_no_model},
        BuildCase{"GeminiWithoutKey", Provider::Gemini, "gemini-live", std::nullopt, std::nullopt, k_no_key},
        BuildCase{"GeminiWithBlankKey", Provider::Gemini, "gemini-live", std::nullopt, " \t", k_no_key},
        BuildCase{"GeminiWithKey", Provider::Gemini, "gemini-live", std::nullopt, "AIza", k_not_here},
        BuildCase{"CloudWithoutProject", Provider::GoogleCloud, "chirp", std::nullopt, std::nullopt, k_no_project},
        BuildCase{"CloudWithBlankProject", Provider::GoogleCloud, "chirp", " ", std::nullopt, k_no_project},
        BuildCase{"CloudWithProject", Provider::GoogleCloud, "chirp", "my-project", std::nullopt, k_not_here},
        BuildCase{"Pro", Provider::OrlatoPro, "pro", std::nullopt, std::nullopt, k_not_here}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orlato

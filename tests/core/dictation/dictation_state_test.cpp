// The dictation state as the host drives it: the mode vocabulary, what
// apply_settings rebuilds, starting, finishing and cancelling sessions, and
// the ready and stop sounds.

#include "core/dictation/dictation_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "base/path_text.h"
#include "core/audio/sound_synth.h"
#include "core/dictation/session_fixture.h"
#include "fakes/fake_speakers.h"

namespace orlato {
namespace {

using namespace testing_dictation;

// Checks both directions of the name table with the same pairs, so a mode that gets a new name
// must change in mode_name and parse_request_mode together.
TEST(DictationTypes, ModeNamesAndPipeRequestModes) {
    const std::pair<DictationMode, const char*> names[] = {
        {DictationMode::Type, "type"},       {DictationMode::TypeEnter, "type-enter"},
        {DictationMode::Capture, "capture"}, {DictationMode::Search, "search"},
        {DictationMode::Memo, "memo"},       {DictationMode::Command, "command"},
    };
    for (const auto& [mode, name] : names) {
        EXPECT_EQ(mode_name(mode), name);
        EXPECT_EQ(parse_request_mode(name), mode) << name;
    }
    // Action has a name but stays out of the table above, because its name must not parse back
    // into a mode.
    EXPECT_EQ(mode_name(DictationMode::Action), "action");
    // The match is exact: a capital letter, a trailing space and an empty name each give nullopt,
    // not a nearby or default mode.
    for (const char* refused : {"action", "Type", "", "type "})
        EXPECT_EQ(parse_request_mode(refused), std::nullopt);
}

TEST(DictationTypes, CleanupOfEachMode) {
    Settings settings = default_settings();
    settings.cleanup = Cleanup::Clean;
    settings.cleanup_enter = Cleanup::Email;
    // Left at its defaults, so the row for action 0 also pins the default cleanup of an Action to
    // Plain.
    Action plain;
    Action prompt;
    prompt.cleanup = Cleanup::Prompt;
    // Two actions make 0 and 1 the valid indexes. The rows with 2 and -1 lie just outside either
    // end and must come back as Plain instead of reading past the vector.
    settings.actions = {plain, prompt};
    const struct {
        DictationMode mode;
        int action;
        Cleanup expected;
    } cases[] = {
        {DictationMode::Type, 0, Cleanup::Clean},   {DictationMode::TypeEnter, 0, Cleanup::Email},
        {DictationMode::Action, 0, Cleanup::Plain},  {DictationMode::Action, 1, Cleanup::Prompt},
        {DictationMode::Action, 2, Cleanup::Plain},  {DictationMode::Action, -1, Cleanup::Plain},
        {DictationMode::Capture, 0, Cleanup::Plain}, {DictationMode::Search, 0, Cleanup::Plain},
        {DictationMode::Command, 0, Cleanup::Plain}, {DictationMode::Memo, 0, Cleanup::Plain},
    };
    // Type and TypeEnter each follow a setting of their own, and Action follows the chosen entry.
    // The other modes stay Plain even though both cleanup settings are on here.
    for (const auto& c : cases) {
        EXPECT_EQ(mode_cleanup(settings, c.mode, c.action), c.expected)
            << mode_name(c.mode) << " " << c.action;
    }
    EXPECT_EQ(rewrite_kind(Cleanup::Clean), RewriteKind::Clean);
    EXPECT_EQ(rewrite_kind(Cleanup::Prompt), RewriteKind::Prompt);
    EXPECT_EQ(rewrite_kind(Cleanup::Email), RewriteKind::Email);
}

class DictationStateTest : public DictationFixture {};

// One settings change and what it may cost. The two build counts are builds beyond the first one,
// which the test has already waited for.
struct RebuildCase {
    const char* name;
    std::function<void(Settings&)> change;
    bool force;
    int provider_builds;
    int rewrite_builds;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const RebuildCase& c, std::ostream* out) {
    *out << c.name;
}

class DictationRebuild : public DictationFixture, public testing::WithParamInterface<RebuildCase> {};

// Counts builds before and after a single apply_settings call. For the Model case the provider
// goes from 1 to 2 while the text model stays at 1.
TEST_P(DictationRebuild, RebuildsTheProviderAndTheTextModelOnlyWhenTheirSettingsChange) {
    const RebuildCase& c = GetParam();
    state();
    // The first build must be complete before anything changes. Otherwise a late first build could
    // be taken for the one the change should cause.
    ASSERT_TRUE(wait_until([&] { return m_provider_builds->load() == 1; }));
    ASSERT_EQ(m_rewrite_builds.load(), 1);

    Settings changed = m_settings;
    // Two cases pass nullptr, and calling an empty std::function would throw.
    if (c.change) c.change(changed);
    state().apply_settings(changed, c.force);
    const int expected_provider = 1 + c.provider_builds;
    // With >= a surplus build also ends the wait and then fails the exact comparison below. When
    // no build is expected the condition already holds at 1, so the pause after it does the real
    // checking.
    ASSERT_TRUE(wait_until([&] { return m_provider_builds->load() >= expected_provider; }));
    // The provider is built on its own thread; give a build that should not
    // happen the time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_provider_builds->load(), expected_provider);
    EXPECT_EQ(m_rewrite_builds.load(), 1 + c.rewrite_builds);
}

// Forcing rebuilds the provider even with equal settings but leaves the text model alone. The
// graphics card is the one change in this table that costs a build of both.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictationRebuild,
    testing::Values(RebuildCase{"NothingChanged", nullptr, false, 0, 0},
                    RebuildCase{"ForcedWithoutChange", nullptr, true, 1, 0},
                    RebuildCase{"Model", [](Settings& s) { s.model = "other"; }, false, 1, 0},
                    RebuildCase{"Provider", [](Settings& s) { s.provider = Provider::Gemini; }, false, 1, 0},
                    RebuildCase{"Languages", [](Settings& s) { s.languages = {"de-DE"}; }, false, 1, 0},
                    RebuildCase{"ProjectId", [](Settings& s) { s.project_id = "p"; }, false, 1, 0},
                    RebuildCase{"Location", [](Settings& s) { s.location = "eu"; }, false, 1, 0},
                    RebuildCase{"GraphicsCardRebuildsBoth",
                                [](Settings& s) { s.graphics_card = !s.graphics_card; }, false, 1, 1},
                    RebuildCase{"TextModel", [](Settings& s) { s.text_model = "local-model"; }, false, 0, 1},
                    RebuildCase{"OtherSettings",
                                [](Settings& s) {
                                    // Three changes in one case, since none of them may cause a
                                    // build. Cleanup decides whether the text model is used, not
                                    // which one is built.
                                    s.cleanup = Cleanup::Clean;
                                    s.words = {{"Orlato", ""}};
                                    s.microphone = "usb";
                                },
                                false, 0, 0}),
    [](const testing::TestParamInfo<RebuildCase>& info) { return std::string(info.param.name); });

TEST_F(DictationStateTest, NewSettingsReachTheNextDictation) {
    // One script serves both dictations, so the recognizer says the same lower-case word twice and
    // a difference in the typed text can come from the new word list alone.
    m_provider->set_script(finals_at_end({"Say orlato."}));
    speak(2 * k_block);
    dictate(DictationMode::Type);
    Settings changed = m_settings;
    changed.words = {{"Orlato", ""}};
    state().apply_settings(changed, false);
    speak(2 * k_block);
    dictate(DictationMode::Type);
    // The editor holds both dictations one after the other with no space between them. The first
    // keeps "orlato"; the second has the spelling from the list, without the state being created
    // anew.
    EXPECT_EQ(editor_text(), "Say orlato.Say Orlato.");
}

TEST_F(DictationStateTest, StartingGetsTheTextModelReadyOnlyWhenTheModeUsesIt) {
    // Gives TypeEnter a cleanup that needs the model while Type keeps the fixture's setting, so
    // the two typing modes must differ. Command counts as well, although its own cleanup is Plain,
    // because it sends the selection to the model.
    m_settings.cleanup_enter = Cleanup::Prompt;
    const struct {
        DictationMode mode;
        int prepares;
    } cases[] = {
        {DictationMode::Type, 0},   {DictationMode::TypeEnter, 1}, {DictationMode::Command, 1},
        {DictationMode::Search, 0}, {DictationMode::Capture, 0},
    };
    // Applying these settings prepares it once already.
    int expected = (state(), m_rewrite->prepares());
    for (const auto& c : cases) {
        dictate(c.mode);
        // The total runs on across the cases: from a base of 1 it goes 1, 2, 3, 3, 3.
        expected += c.prepares;
        EXPECT_EQ(m_rewrite->prepares(), expected) << mode_name(c.mode);
    }
}

TEST_F(DictationStateTest, ApplyingSettingsStartsTheTextModelWhileRewritingIsInUseAndStopsItOtherwise) {
    struct Case {
        const char* what;
        Cleanup cleanup;
        const char* text_model;
        int prepares;
        int stops;
    };
    // The last row expects both a preparation and a stop: rewriting is in use, but not with the
    // model on this PC, so the local one is stopped while the engine is still made ready.
    const Case cases[] = {
        {"a cleanup with a model on this PC", Cleanup::Clean, "qwen3-4b", 1, 0},
        {"no cleanup", Cleanup::Plain, "qwen3-4b", 0, 1},
        {"a cleanup with Orlato Pro", Cleanup::Email, "orlato-pro", 1, 1},
    };
    // Switches off the other settings that could call for the text model, so that the cleanup of
    // each case decides alone. This has to happen before state() first applies them.
    m_settings.cleanup_enter = Cleanup::Plain;
    m_settings.hotkey_command.reset();
    m_settings.actions.clear();
    m_settings.cleanup = Cleanup::Plain;
    state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both counters keep running through state() and the earlier cases, so each case compares
        // against its own starting values.
        const int prepares = m_rewrite->prepares();
        const int stops = m_local_text_stops;
        Settings changed = m_settings;
        changed.cleanup = c.cleanup;
        changed.text_model = c.text_model;
        state().apply_settings(changed, false);
        EXPECT_EQ(m_rewrite->prepares() - prepares, c.prepares);
        EXPECT_EQ(m_local_text_stops - stops, c.stops);
    }
}

TEST_F(DictationStateTest, ASecondStartWhileTheFirstIsFinishingStartsAtOnceAndCancelReachesBoth) {
    m_settings.cleanup = Cleanup::Clean;
    FakeRewriteScript held;
    held.pieces = {"Never typed."};
    // The held script keeps the first session in its tidying step until it is cancelled, which
    // makes the overlap with the second session certain and not a matter of timing.
    held.hold = true;
    m_rewrite->add_script(held);
    m_provider->set_script(finals_at_end({"first words"}));
    speak(2 * k_block);

    state().start(DictationMode::Type, 0, std::nullopt);
    EXPECT_TRUE(state().is_running());
    state().finish();
    // finish() frees the place for a new session at once, although the first one is still working
    // on its text.
    EXPECT_FALSE(state().is_running());
    ASSERT_TRUE(wait_until([&] { return m_rewrite->holding(); })) << "the first is still tidying its text";

    state().start(DictationMode::Type, 0, std::nullopt);
    EXPECT_TRUE(state().is_running());
    // has_ended() now speaks of the second session, not of the one still tidying.
    EXPECT_FALSE(state().has_ended());
    // One call must reach the session that is running and the one that is finishing. If it missed
    // the first, the held model would keep wait_all_ended from succeeding.
    state().cancel();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));

    EXPECT_TRUE(state().take_outcomes().empty());
    EXPECT_TRUE(state().take_errors().empty());
    EXPECT_EQ(editor_text(), "first words") << "the first keeps its text as said, the second types nothing";
}

TEST_F(DictationStateTest, StartIsIgnoredWhileTheCurrentSessionRuns) {
    m_provider->set_script(finals_at_end({"once"}));
    state().start(DictationMode::Type, 0, std::nullopt);
    // Nobody has called finish() since the first start, so this one is dropped and no second
    // recognizer stream is begun.
    state().start(DictationMode::Type, 0, std::nullopt);
    speak(k_block);
    state().finish();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    EXPECT_EQ(m_provider->starts_begun(), 1);
    EXPECT_EQ(editor_text(), "once");
}

TEST_F(DictationStateTest, AnEndedSessionStaysCurrentUntilTheNextStart) {
    m_settings.stop_after_silence = 1;
    // Shared with the callback, which the next session still calls after
    // this test's body has returned.
    auto notified = std::make_shared<std::atomic<int>>(0);
    state().set_notify([notified] { ++*notified; });
    speak(k_block);
    // 16000 * 61 is 976,000 samples of silence, enough to reach the limit set above, so the
    // session ends without a call to finish().
    silence(16000 * 61);
    state().start(DictationMode::Type, 0, std::nullopt);
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    EXPECT_EQ(notified->load(), 1);
    // Both are true at once: is_running() stays true until the host finishes or replaces the
    // session, while has_ended() tells that its work is over. A host that looks at the first alone
    // would miss the end.
    EXPECT_TRUE(state().is_running());
    EXPECT_TRUE(state().has_ended());
    // The next start replaces it.
    speak(k_block);
    // Unlike a start during a live session, this one is accepted, because the current session has
    // already ended.
    state().start(DictationMode::Type, 0, std::nullopt);
    EXPECT_FALSE(state().has_ended());
    state().finish();
}

class DictationSoundsTest : public DictationFixture {
public:
    void SetUp() override {
        DictationFixture::SetUp();
        m_player =
            std::make_unique<SoundPlayer>(std::make_unique<FakeSpeakerOutput>(m_speakers), SoundMode::Play);
        // The fixture gets a plain pointer while m_player keeps ownership. It is set here, before
        // a test body first calls state().
        m_sounds = m_player.get();
    }
    void TearDown() override {
        // The fixture goes first, since m_sounds still points at the player. Freeing the player
        // before it would leave that pointer dangling during the teardown.
        DictationFixture::TearDown();
        m_player.reset();
    }

    // More writes than asked for also satisfy this, so a test that needs an exact number must
    // check the size itself.
    bool wait_for_writes(std::size_t count) {
        return wait_until([&] { return m_speakers->writes().size() >= count; });
    }

    // Shared with the output that the player owns, so the tests can read what was played from
    // outside.
    std::shared_ptr<FakeSpeakerState> m_speakers = std::make_shared<FakeSpeakerState>();
    std::unique_ptr<SoundPlayer> m_player;
};

TEST_F(DictationSoundsTest, ReadySoundAtStartAndStopSoundOnceAtFinish) {
    m_settings.ready_sound = true;
    m_settings.stop_sound = true;
    state().start(DictationMode::Type, 0, std::nullopt);
    // Waiting for the ready sound before finishing fixes the order of the two writes compared
    // below.
    ASSERT_TRUE(wait_for_writes(1));
    state().finish();
    // The repeated finish() and the cancel() must add no sound. The pause further down gives a
    // third write time to show before the size is checked.
    state().finish();
    state().cancel();
    ASSERT_TRUE(wait_for_writes(2));
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto writes = m_speakers->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], synthesize_sound(Sound::Ready, 48000));
    EXPECT_EQ(writes[1], synthesize_sound(Sound::Stop, 48000));
}

TEST_F(DictationSoundsTest, WithoutTheReadySoundTheSpeakersAreWokenSilently) {
    m_settings.ready_sound = false;
    m_settings.stop_sound = true;
    state().start(DictationMode::Type, 0, std::nullopt);
    // Waking shows as lines in the fake's log while writes() stays empty, which is why the first
    // write after finish() must be the stop sound.
    ASSERT_TRUE(m_speakers->wait_for_lines(2, std::chrono::seconds(5)));
    EXPECT_TRUE(m_speakers->writes().empty());
    state().finish();
    ASSERT_TRUE(wait_for_writes(1));
    EXPECT_EQ(m_speakers->writes()[0], synthesize_sound(Sound::Stop, 48000));
}

TEST_F(DictationSoundsTest, NoSecondStopSoundAfterTheSilenceLimitEndedTheDictation) {
    m_settings.ready_sound = false;
    m_settings.stop_sound = true;
    m_settings.stop_after_silence = 1;
    silence(16000 * 61);
    state().start(DictationMode::Type, 0, std::nullopt);
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    // The session played its stop sound itself when the silence ended it. The finish() that
    // follows finds it already ended and must stay silent.
    ASSERT_TRUE(wait_for_writes(1));
    state().finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_speakers->writes().size(), 1u);
}

}  // namespace
}  // namespace orlato

// Dictations that type (modes 0 and 1): shaping, the Enter rules, errors that
// end a dictation, the silence notice and the local-dictation count.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/dictation/session_fixture.h"

namespace orlato {
namespace {

using namespace testing_dictation;

struct TypingCase {
    const char* name;
    DictationMode mode;
    std::vector<std::string> finals;
    std::function<void(Settings&)> configure;
    bool enter_at_end;
    std::string expected;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }

class SessionTyping : public DictationFixture, public testing::WithParamInterface<TypingCase> {};

TEST_P(SessionTyping, TypesTheShapedFinalsAndEnterByTheRules) {
    const TypingCase& c = GetParam();
    if (c.configure) c.configure(m_settings);
    m_provider->set_script(finals_at_end(c.finals));
    speak(4 * k_block);
    state().start(c.mode, 0, std::nullopt);
    if (c.enter_at_end) state().request_enter();
    state().finish();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    EXPECT_EQ(editor_text(), c.expected);
    EXPECT_TRUE(state().take_outcomes().empty());
    EXPECT_TRUE(state().take_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionTyping,
    testing::Values(
        TypingCase{"PlainFinalsJoinAsGiven", DictationMode::Type, {"Hello", " world."}, nullptr, false, "Hello world."},
        TypingCase{"SnippetOpeningTheDictationDropsTheAddedPeriod", DictationMode::Type, {"My email."},
                   [](Settings& s) { s.snippets = {{"my email", "me@example.com"}}; }, false, "me@example.com"},
        TypingCase{"SpokenLineBreakBetweenFinals", DictationMode::Type,
                   {"First point.", " New line.", " Second point."}, nullptr, false, "First point.\nSecond point."},
        TypingCase{"PhraseSplitAcrossTwoFinals", DictationMode::Type, {"I like my eye", " phone."},
                   [](Settings& s) { s.words = {{"iPhone", "eye phone"}}; }, false, "I like my iPhone."},
        TypingCase{"SpokenFormattingOffTypesCommandsAsWords", DictationMode::Type, {"One new line two."},
                   [](Settings& s) { s.spoken_formatting = false; }, false, "One new line two."},
        TypingCase{"TypeEnterEndsWithEnter", DictationMode::TypeEnter, {"Send it."}, nullptr, false, "Send it.\n"},
        TypingCase{"TypeEnterWithNothingSaidPressesNoEnter", DictationMode::TypeEnter, {}, nullptr, false, ""},
        TypingCase{"EnterHotkeyAddsEnterInModeZero", DictationMode::Type, {"Go."}, nullptr, true, "Go.\n"}),
    [](const testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

class SessionTypingTest : public DictationFixture {};

TEST_F(SessionTypingTest, TypesEachFinalAsItArrivesAndPausesTheEnterHotkeyAroundLineBreaks) {
    FakeStreamScript script;
    script.answers.push_back({k_block, final_text("Dear team,")});
    script.answers.push_back({2 * k_block, final_text(" New paragraph.")});
    script.finish_events.push_back(final_text(" thanks."));
    m_provider->set_script(script);
    speak(6 * k_block);
    dictate(DictationMode::TypeEnter);
    EXPECT_EQ(editor_text(), "Dear team,\n\nthanks.\n");
    // The line breaks and the final Enter each went out between a pause and
    // a resume of the host's Enter hotkey.
    std::lock_guard lock(m_mutex);
    ASSERT_FALSE(m_pauses.empty());
    EXPECT_EQ(m_pauses.size() % 2, 0u);
    for (std::size_t i = 0; i < m_pauses.size(); ++i) EXPECT_EQ(m_pauses[i], i % 2 == 0);
}

TEST_F(SessionTypingTest, TypeEnterEndedByTheSilenceLimitTypesTheTextButNoEnter) {
    m_settings.stop_after_silence = 1;
    FakeStreamScript script;
    script.answers.push_back({k_block, final_text("Half a thought.")});
    m_provider->set_script(script);
    speak(k_block);
    silence(16000 * 61);  // a minute without speech ends the dictation
    state().start(DictationMode::TypeEnter, 0, std::nullopt);
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    EXPECT_TRUE(state().has_ended());
    EXPECT_EQ(editor_text(), "Half a thought.");
    EXPECT_TRUE(state().take_outcomes().empty()) << "text was typed, so no silence notice";
}

struct ErrorCase {
    const char* name;
    std::function<void(DictationFixture&)> arrange;
    SessionError expected;
    std::string typed;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class SessionErrors : public DictationFixture, public testing::WithParamInterface<ErrorCase> {};

TEST_P(SessionErrors, EndTheDictationWithTheWholeTextAndKeepWhatWasTyped) {
    const ErrorCase& c = GetParam();
    c.arrange(*this);
    speak(6 * k_block);
    dictate(DictationMode::Type);
    const std::vector<SessionError> errors = state().take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.expected);
    EXPECT_TRUE(logged("session stopped: " + c.expected.message));
    EXPECT_TRUE(state().take_outcomes().empty());
    EXPECT_EQ(editor_text(), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionErrors,
    testing::Values(
        ErrorCase{"ProviderFailsMidDictation",
                  [](DictationFixture& f) {
                      FakeStreamScript script;
                      script.answers.push_back({k_block, final_text("Kept words")});
                      script.answers.push_back(
                          {3 * k_block, std::unexpected(Error{ErrorKind::Transcription, "the connection broke"})});
                      f.m_provider->set_script(script);
                  },
                  SessionError{"transcription failed: the connection broke", false, DictationMode::Type, std::nullopt},
                  "Kept words"},
        ErrorCase{"SetupErrorIsMarked",
                  [](DictationFixture& f) {
                      f.m_provider->fail_next_start(
                          Error{ErrorKind::TranscriptionSetup, "choose a model under Settings"});
                  },
                  SessionError{"transcription failed: choose a model under Settings", true, DictationMode::Type,
                               std::nullopt},
                  ""},
        ErrorCase{"NoDesktop",
                  [](DictationFixture& f) {
                      f.m_desktop_failure = Error{ErrorKind::Injection, "no display"};
                  },
                  SessionError{"text injection failed: no display", false, DictationMode::Type, std::nullopt}, ""},
        // The microphone is opened first, but a missing desktop is still
        // what the user is told.
        ErrorCase{"NoDesktopAndNoMicrophone",
                  [](DictationFixture& f) {
                      f.m_desktop_failure = Error{ErrorKind::Injection, "no display"};
                      f.m_backend.fail_next_open("the device is gone");
                  },
                  SessionError{"text injection failed: no display", false, DictationMode::Type, std::nullopt}, ""}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTypingTest, TypingIntoAClosedWindowEndsTheDictation) {
    m_settings.keep_window = true;
    FakeStreamScript script;
    script.answers.push_back({k_block, final_text("First")});
    script.finish_events.push_back(final_text(" second."));
    m_provider->set_script(script);
    speak(4 * k_block);
    // The user switches away and closes the editor before the end.
    m_desktop.add_window(200, {k_no_window, 2, "Browser", "browser.exe"});
    state().start(DictationMode::Type, 0, std::nullopt);
    // The target is noted before the recognizer is opened.
    ASSERT_TRUE(wait_until([&] { return m_provider->starts_begun() > 0; }));
    m_desktop.set_foreground(200);
    m_desktop.close_window(k_editor_field);
    m_desktop.close_window(k_editor);
    state().finish();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    const std::vector<SessionError> errors = state().take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "text injection failed: the window the dictation was typed into has been closed");
}

// Opening the desktop may take a second or more on a busy machine; the user
// is already speaking, and only a microphone that records hears it.
TEST_F(SessionTypingTest, TheMicrophoneRecordsBeforeTheDesktopIsOpened) {
    speak(4 * k_block);
    dictate(DictationMode::Type);
    EXPECT_EQ(m_started_before_desktop, 1);
}

struct SilenceCase {
    const char* name;
    std::size_t silent_samples;
    bool cancel;
    bool notice;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

class SessionSilence : public DictationFixture, public testing::WithParamInterface<SilenceCase> {};

TEST_P(SessionSilence, ReportsAMicrophoneThatSendsNothing) {
    const SilenceCase& c = GetParam();
    silence(c.silent_samples);
    state().start(DictationMode::Type, 0, std::nullopt);
    if (c.cancel)
        state().cancel();
    else
        state().finish();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    const std::vector<SessionOutcome> outcomes = state().take_outcomes();
    if (c.notice) {
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0], SessionOutcome(Notice{"Your microphone sends no sound",
                                                     "Orlato heard only silence, so there was nothing to type. Check "
                                                     "that the microphone is plugged in, switched on and turned up, "
                                                     "or pick another one under Settings, General, Microphone.",
                                                     true}));
        EXPECT_TRUE(logged("the microphone sent only silence"));
    } else {
        EXPECT_TRUE(outcomes.empty());
        EXPECT_FALSE(logged("the microphone sent only silence"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionSilence,
                         testing::Values(SilenceCase{"HalfASecondOfSilence", 8000, false, true},
                                         SilenceCase{"TooShortToTell", 7999, false, false},
                                         SilenceCase{"CancelledNeverReports", 16000, true, false}),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTypingTest, QuietButNotSilentSpeechGivesNoNotice) {
    speak(16000, 16);  // just above the silence threshold
    dictate(DictationMode::Type);
    EXPECT_TRUE(state().take_outcomes().empty());
}

struct CountCase {
    const char* name;
    Provider provider;
    std::vector<std::string> finals;
    std::uint32_t expected;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class SessionLocalCount : public DictationFixture, public testing::WithParamInterface<CountCase> {};

TEST_P(SessionLocalCount, CountsDictationsThatTypedWithTheLocalProvider) {
    const CountCase& c = GetParam();
    m_settings.provider = c.provider;
    m_provider->set_script(finals_at_end(c.finals));
    speak(2 * k_block);
    dictate(DictationMode::Type);
    speak(2 * k_block);
    dictate(DictationMode::Type);
    EXPECT_EQ(state().local_dictations(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionLocalCount,
                         testing::Values(CountCase{"LocalThatTyped", Provider::Local, {"Words."}, 2},
                                         CountCase{"LocalThatTypedNothing", Provider::Local, {}, 0},
                                         CountCase{"AnotherProvider", Provider::GoogleCloud, {"Words."}, 0}),
                         [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlato

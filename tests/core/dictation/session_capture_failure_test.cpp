// A microphone that fails while the user speaks (the sound server killed, the
// device pulled out): the words said until then are recognized and delivered,
// and only then does the session end with the microphone's error.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/dictation/session_fixture.h"

namespace orlato {
namespace {

using namespace testing_dictation;

constexpr std::string_view k_reason = "reading from the microphone: Connection terminated";
const PipeRequest k_request{7, std::string("req-1")};

struct FailureCase {
    const char* name;
    DictationMode mode;
    std::function<void(Settings&)> configure;
    // What the words said before the failure became.
    std::string typed;
    std::vector<SessionOutcome> outcomes;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SessionCaptureFailure : public DictationFixture, public testing::WithParamInterface<FailureCase> {
public:
    // Four blocks of speech, then the device fails; nobody asks for the stop.
    void speak_then_fail() {
        speak(4 * k_block);
        m_backend.fail_reads_after_packets(std::string(k_reason));
    }
    void run_to_end(DictationMode mode, std::optional<PipeRequest> request = std::nullopt) {
        state().start(mode, 0, std::move(request));
        ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
        EXPECT_TRUE(state().has_ended());
    }
};

TEST_P(SessionCaptureFailure, DeliversTheWordsHeardAndThenReportsTheFailure) {
    const FailureCase& c = GetParam();
    Action action;
    action.program = "notes.exe";
    m_settings.actions = {action};
    m_settings.hotkey_command = Hotkey{0x72};
    if (c.configure) c.configure(m_settings);
    m_provider->set_script(finals_at_end({"Half a", " thought."}));
    speak_then_fail();
    const std::optional<PipeRequest> request =
        c.mode == DictationMode::Capture ? std::optional(k_request) : std::nullopt;
    run_to_end(c.mode, request);

    // All the audio captured before the failure reached the recognizer,
    // which was finished as at a normal end.
    const auto stream = m_provider->stream(0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->sample_count(), 4 * k_block);
    EXPECT_TRUE(stream->finished());

    EXPECT_EQ(editor_text(), c.typed);
    EXPECT_EQ(state().take_outcomes(), c.outcomes);
    const std::vector<SessionError> errors{
        SessionError{"audio capture failed: " + std::string(k_reason), false, c.mode, request}};
    EXPECT_EQ(state().take_errors(), errors);
    EXPECT_TRUE(m_rewrite->requests().empty()) << "a sentence cut short is neither tidied nor acted on";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionCaptureFailure,
    testing::Values(
        FailureCase{"TypeTypesTheWords", DictationMode::Type, nullptr, "Half a thought.", {}},
        FailureCase{"TypeEnterSendsNothingOff", DictationMode::TypeEnter, nullptr, "Half a thought.", {}},
        FailureCase{"CleanupIsSkipped", DictationMode::Type, [](Settings& s) { s.cleanup = Cleanup::Clean; },
                    "Half a thought.", {}},
        FailureCase{"CaptureAnswersItsClientFirst", DictationMode::Capture, nullptr, "",
                    {CapturedOutcome{std::string("Half a thought."), k_request}}},
        FailureCase{"SearchTypesInsteadOfSearching", DictationMode::Search, nullptr, "Half a thought.", {}},
        FailureCase{"ActionTypesInsteadOfRunning", DictationMode::Action, nullptr, "Half a thought.", {}},
        FailureCase{"CommandChangesNothing", DictationMode::Command, nullptr, "", {}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(SessionCaptureFailure, TheMicrophonesErrorIsReportedWhenTheRecognizerFailsAfterIt) {
    FakeStreamScript script = finals_at_end({"Kept"});
    script.finish_outcome = std::unexpected(Error{ErrorKind::Transcription, "the provider gave no answer"});
    m_provider->set_script(script);
    speak_then_fail();
    run_to_end(DictationMode::Type);
    EXPECT_EQ(editor_text(), "Kept");
    const std::vector<SessionError> errors = state().take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "audio capture failed: " + std::string(k_reason));
    EXPECT_TRUE(logged("finishing the recognition after the microphone failed: transcription failed: the provider "
                       "gave no answer"));
}

}  // namespace
}  // namespace orlato

// Dictations whose text goes somewhere other than the window: capture, search,
// actions, editing, and voice memos.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/dictation/session_fixture.h"

namespace orlato {
namespace {

using namespace testing_dictation;

class SessionHandoverTest : public DictationFixture {};

const PipeRequest k_request{7, std::string("req-1")};

FakeRewriteScript answer(std::vector<std::string> pieces) {
    FakeRewriteScript script;
    script.pieces = std::move(pieces);
    return script;
}

using Outcomes = std::vector<SessionOutcome>;

TEST_F(SessionHandoverTest, CaptureReturnsTheTrimmedShapedTextAndTypesNothing) {
    m_settings.words = {{"Orlato", ""}};
    m_provider->set_script(finals_at_end({" note about", " orlato. "}));
    speak(4 * k_block);
    dictate(DictationMode::Capture, 0, k_request);
    const std::vector<SessionOutcome> outcomes = state().take_outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], SessionOutcome(CapturedOutcome{std::string("note about Orlato."), k_request}));
    EXPECT_EQ(editor_text(), "");
}

TEST_F(SessionHandoverTest, CancelledCaptureStillAnswersWithoutText) {
    m_provider->set_script(finals_at_end({"never heard"}));
    speak(4 * k_block);
    state().start(DictationMode::Capture, 0, k_request);
    state().cancel();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    const std::vector<SessionOutcome> outcomes = state().take_outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], SessionOutcome(CapturedOutcome{std::nullopt, k_request}));
    EXPECT_TRUE(state().take_errors().empty());
}

struct HandoverCase {
    const char* name;
    DictationMode mode;
    bool silence_stopped;
    std::function<void(Settings&)> configure;
    std::vector<std::string> finals;
    std::vector<SessionOutcome> outcomes;
    std::string typed;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const HandoverCase& c, std::ostream* out) { *out << c.name; }

class SessionHandover : public DictationFixture, public testing::WithParamInterface<HandoverCase> {};

TEST_P(SessionHandover, HandsTheTextOnOrTypesItWhenTheSilenceLimitEndedTheDictation) {
    const HandoverCase& c = GetParam();
    Action action;
    action.name = "Notes";
    action.program = "notes.exe";
    m_settings.actions = {action, action};
    if (c.configure) c.configure(m_settings);
    m_provider->set_script(finals_at_end(c.finals));
    m_rewrite->add_script(answer({"Tidied", " text."}));
    speak(2 * k_block);
    if (c.silence_stopped) {
        m_settings.stop_after_silence = 1;
        silence(16000 * 61);
    }
    state().start(c.mode, 1, std::nullopt);
    if (!c.silence_stopped) state().finish();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    EXPECT_EQ(state().take_outcomes(), c.outcomes);
    EXPECT_TRUE(state().take_errors().empty());
    EXPECT_EQ(editor_text(), c.typed);
}

void clean_second_action(Settings& settings) { settings.actions[1].cleanup = Cleanup::Clean; }

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionHandover,
    testing::Values(
        HandoverCase{"SearchGivesTheText", DictationMode::Search, false, nullptr, {"weather", " today."},
                     {SearchOutcome{"weather today."}}, ""},
        HandoverCase{"SearchTypesAfterTheSilenceLimit", DictationMode::Search, true, nullptr, {"weather today"}, {},
                     "weather today"},
        HandoverCase{"ActionGivesItsIndexAndText", DictationMode::Action, false, nullptr, {" buy milk "},
                     {ActionOutcome{1, "buy milk", std::nullopt}}, ""},
        HandoverCase{"ActionTypesAfterTheSilenceLimit", DictationMode::Action, true, nullptr, {"buy milk"}, {},
                     "buy milk"},
        HandoverCase{"ActionTakesTheCleanedText", DictationMode::Action, false, clean_second_action,
                     {"um buy milk"}, {ActionOutcome{1, "Tidied text.", std::nullopt}}, ""}),
    [](const testing::TestParamInfo<HandoverCase>& info) { return std::string(info.param.name); });

TEST_F(SessionHandoverTest, ActionCleanupSeesNoSnippetsAndItsAnswerExpandsThem) {
    Action action;
    action.cleanup = Cleanup::Email;
    m_settings.actions = {action};
    m_settings.snippets = {{"my sign", "Best, Ann"}};
    m_provider->set_script(finals_at_end({"send it my sign"}));
    m_rewrite->add_script(answer({"Send it.", " My sign"}));
    speak(2 * k_block);
    dictate(DictationMode::Action, 0);
    const std::vector<RewriteRequest> requests = m_rewrite->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, RewriteKind::Email);
    EXPECT_EQ(requests[0].text, "send it my sign");
    const Outcomes expected{ActionOutcome{0, "Send it. Best, Ann", std::nullopt}};
    EXPECT_EQ(state().take_outcomes(), expected);
}

TEST_F(SessionHandoverTest, CommandWithNothingSelectedChangesNothing) {
    m_settings.hotkey_command = Hotkey{0x72};
    m_provider->set_script(finals_at_end({"make it shorter"}));
    speak(2 * k_block);
    dictate(DictationMode::Command);
    const Outcomes expected{Notice{"Nothing was changed",
                                   "Select the text first, then hold the key and say what to do with it.", false}};
    EXPECT_EQ(state().take_outcomes(), expected);
    EXPECT_TRUE(m_rewrite->requests().empty());
}

struct MemoCase {
    const char* name;
    bool to_clipboard;
    std::optional<std::string> clipboard_failure;
    bool on_clipboard;
    int clipboard_calls;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const MemoCase& c, std::ostream* out) { *out << c.name; }

class SessionMemo : public DictationFixture, public testing::WithParamInterface<MemoCase> {};

TEST_P(SessionMemo, SavesTheMemoAndPutsItOnTheClipboard) {
    const MemoCase& c = GetParam();
    m_settings.memo_to_clipboard = c.to_clipboard;
    m_clipboard_failure = c.clipboard_failure;
    speak(24000);
    dictate(DictationMode::Memo);
    const std::filesystem::path expected =
        std::filesystem::path("docs") / "Orlato memos" / "Voice memo 2026-03-07 10.05.03.mp3";
    const Outcomes outcomes{MemoSavedOutcome{expected, 1.5, c.on_clipboard, std::nullopt}};
    EXPECT_EQ(state().take_outcomes(), outcomes);
    EXPECT_EQ(m_encoder.calls, 1);
    ASSERT_EQ(m_clipboard_files.size(), static_cast<std::size_t>(c.clipboard_calls));
    if (c.clipboard_calls > 0) {
        EXPECT_EQ(m_clipboard_files[0], std::filesystem::absolute(expected));
    }
    EXPECT_EQ(logged("putting the memo on the clipboard failed: the clipboard is busy"),
              c.clipboard_failure.has_value());
    EXPECT_EQ(m_provider->starts_begun(), 0) << "a memo is not recognized";
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionMemo,
                         testing::Values(MemoCase{"OnTheClipboard", true, std::nullopt, true, 1},
                                         MemoCase{"ClipboardFailureIsOnlyLogged", true, "the clipboard is busy", false, 1},
                                         MemoCase{"ClipboardOff", false, std::nullopt, false, 0}),
                         [](const testing::TestParamInfo<MemoCase>& info) { return std::string(info.param.name); });

TEST_F(SessionHandoverTest, ShortOrCancelledMemosLeaveNothing) {
    speak(3200);  // 0.2 seconds
    dictate(DictationMode::Memo);
    speak(24000);
    state().start(DictationMode::Memo, 0, std::nullopt);
    state().cancel();
    ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    EXPECT_TRUE(state().take_outcomes().empty());
    EXPECT_TRUE(state().take_errors().empty());
    EXPECT_EQ(m_encoder.calls, 0);
}

TEST_F(SessionHandoverTest, MemoEncodingFailureEndsTheDictation) {
    m_encoder.failure = "encoding the MP3 failed: no audio came out";
    speak(24000);
    dictate(DictationMode::Memo);
    const std::vector<SessionError> expected{SessionError{
        "voice memo failed: encoding the MP3 failed: no audio came out. The recording could not be kept either: "
        "there is no folder for it on this system.",
        false, DictationMode::Memo, std::nullopt}};
    EXPECT_EQ(state().take_errors(), expected);
}

}  // namespace
}  // namespace orlato

/*
 * Checks how run_cleanup replaces dictated text with a model's answer, on a fake desktop and with
 * scripted engines. A test usually types the dictation through a Typer, builds a job that points
 * at the fixture's desktop, typer, snippets and cancel flag, runs it, and compares the result with
 * what the field then shows. Engine failures come back as a notice inside a successful result,
 * while a typing failure is an error. Typed jobs need a typer first; collected jobs have neither
 * desktop nor typer and leave the field alone.
 */
#include "core/dictation/cleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "core/typing/typer.h"
#include "core/typing/typing_fixture.h"
#include "core/typing/typing_target.h"
#include "core/words/phrase_table.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_rewrite_engine.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

using namespace testing_desktop;

// What the user had in the field before the dictation, and what the dictation
// typed while listening: non-ASCII, so that erasing by bytes instead of
// characters would eat into the text before it.
constexpr std::string_view k_before = "Note: ";
// These are 11 characters in 13 bytes. Erasing 13 characters would also take the colon and the
// space at the end of k_before.
constexpr std::string_view k_said = "héllo wörld";
constexpr WindowHandle k_spreadsheet = 500;
constexpr std::string_view k_server_down = "The Orlato server could not be reached. Check the connection.";

// The notice expected when the dictation stands unchanged: a fixed title, the reason as its
// message, and the warning flag, which the table below sets only for a setup failure.
Notice typed_as_said(std::string_view message, bool warning = false) {
    return Notice{std::string(k_typed_as_said), std::string(message), warning};
}

// Gives each test a fresh desktop with the editor in front and "Note: " already in its field, so a
// cleanup that erases too much becomes visible.
class CleanupTest : public testing::Test {
protected:
    CleanupTest() {
        add_standard_windows(desktop);
        desktop.set_foreground(k_editor);
        // A temporary typer without a target writes the earlier text, so it is not part of what
        // the later typer typed. EXPECT is used because the ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(Typer(desktop, std::nullopt).type_text(0, k_before));
        add_phrase(snippets, "my email", PhraseKind::Snippet, "me@example.org");
    }

    // A dictation in mode 0 with its target noted while `front` was in front,
    // after it typed what was said.
    Typer& start_typing(std::optional<WindowHandle> front = k_editor) {
        // Without a front window the target stays empty and the foreground is left as it was,
        // which is the editor after the constructor. Otherwise the window has to come to the front
        // first, because capture_target takes its target from the desktop's current state.
        std::optional<TypingTarget> target;
        if (front) {
            desktop.set_foreground(*front);
            target = capture_target(desktop);
        }
        // The hook looks up on_typed at the time of the call, so a test can replace it after this
        // function returns. Tests do so only then, to react to the answer and not to the dictation
        // typed below.
        typer.emplace(desktop, target,
                      TyperHooks{nullptr, {}, [this](std::string_view text) { on_typed(text); }, nullptr});
        EXPECT_TRUE(typer->type_text(0, k_said));
        return *typer;
    }

    // Call start_typing first: the job takes the address of the typer inside the optional, and a
    // later start_typing replaces that typer. The said text goes in twice, once as job.text, which
    // a test may overwrite, and once as a separate copy that then keeps its value.
    CleanupJob typed_job(RewriteEngine& with) {
        return CleanupJob{with,
                          Cleanup::Clean,
                          std::string(k_said),
                          {"en-US", "de-DE"},
                          &snippets,
                          cancelled,
                          &desktop,
                          &*typer,
                          std::string(k_said),
                          false};
    }

    // With null pointers for desktop and typer there is nothing to erase or type, so the outcome
    // is found only in the result.
    CleanupJob collected_job(RewriteEngine& with) {
        return CleanupJob{
            with, Cleanup::Clean, std::string(k_said), {}, &snippets, cancelled, nullptr, nullptr, "",
            false};
    }

    std::string field_text() const { return desktop.text_of(k_editor_field); }

    FakeDesktop desktop;
    FakeRewriteEngine engine;
    // The user's snippets, which the model's answer is shaped with.
    PhraseTable snippets;
    // Jobs refer to this flag, so a test can set it while run_cleanup is working.
    std::atomic<bool> cancelled = false;
    // Declared after the desktop it works on, so it is destroyed first. It is optional because
    // each test chooses the target before the typer can be built.
    std::optional<Typer> typer;
    // Starts as a function that does nothing, because calling an empty std::function throws.
    std::function<void(std::string_view)> on_typed = [](std::string_view) {};
};

struct OutcomeCase {
    const char* name;
    FakeRewriteScript script;
    // The text that stands and the notice, for the typed and collected modes alike.
    std::string text;
    std::optional<Notice> notice;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

// CleanupTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class CleanupOutcomeTest : public CleanupTest, public testing::WithParamInterface<OutcomeCase> {};

// Runs each case with the dictation already in the field. Result and field are checked separately,
// since a result could name text that was never typed, or the field could keep remains of the old
// text.
TEST_P(CleanupOutcomeTest, TypedTextIsReplacedByWhatTheModelWrote) {
    const OutcomeCase& c = GetParam();
    engine.add_script(c.script);
    start_typing();
    CleanupJob job = typed_job(engine);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->notice, c.notice);
    // What stands is exactly what the field shows after the text from before.
    EXPECT_EQ(field_text(), std::string(k_before) + c.text);
}

// The same cases without a window: text and notice must match the typed mode, and the field must
// still hold only "Note: ".
TEST_P(CleanupOutcomeTest, ActionCollectsWhatTheModelWrote) {
    const OutcomeCase& c = GetParam();
    engine.add_script(c.script);
    CleanupJob job = collected_job(engine);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->notice, c.notice);
    EXPECT_EQ(field_text(), k_before);
}

// What happens to a partial answer depends on the failure. Cut short at its budget after "Hél" and
// "lo, my", it is dropped and the dictation stands again. With another error after "Hello there",
// those words stay and the notice says that the end is missing. If only white space came before
// the failure, nothing counts as written and the dictation stands with the error's text as the
// reason.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanupOutcomeTest,
    testing::Values(
        OutcomeCase{"answer_in_pieces", fake_answer({"Hél", "lo, ", "wörld."}), "Héllo, wörld.",
                    std::nullopt},
        // Line breaks around the answer would press Enter in the user's window.
        OutcomeCase{"white_space_around_the_answer_is_dropped",
                    fake_answer({"\n\n", " Hello", " world", ".\n", " "}), "Hello world.", std::nullopt},
        OutcomeCase{"empty_answer", {}, std::string(k_said), typed_as_said(k_model_wrote_nothing)},
        OutcomeCase{"white_space_only_answer", fake_answer({"\n", " \n"}), std::string(k_said),
                    typed_as_said(k_model_wrote_nothing)},
        OutcomeCase{"failure_before_any_output",
                    fake_failure({}, Error{ErrorKind::Other, std::string(k_server_down)}),
                    std::string(k_said), typed_as_said(k_server_down)},
        OutcomeCase{"setup_failure_is_a_warning",
                    fake_failure({}, Error{ErrorKind::TranscriptionSetup, "Sign in to Orlato Pro."}),
                    std::string(k_said), typed_as_said("Sign in to Orlato Pro.", true)},
        // A failure after white space only: nothing of the answer was written.
        OutcomeCase{"failure_after_white_space_only",
                    fake_failure({"\n\n"}, Error{ErrorKind::Other, std::string(k_server_down)}),
                    std::string(k_said), typed_as_said(k_server_down)},
        // An answer that ended at its budget is no cleanup of the whole text:
        // what it typed over the dictation is put back.
        OutcomeCase{"answer_cut_short_at_its_budget", fake_failure({"Hél", "lo, my"}, rewrite_cut_short(512)),
                    std::string(k_said), typed_as_said(k_rewrite_cut_short)},
        OutcomeCase{"cut_short_before_any_output", fake_failure({"\n"}, rewrite_cut_short(512)),
                    std::string(k_said), typed_as_said(k_rewrite_cut_short)},
        // The last word, still held by the shaper, is written too.
        OutcomeCase{"failure_after_some_output",
                    fake_failure({"Hello there"},
                                 Error{ErrorKind::Other, "The Orlato server stopped in the middle."}),
                    "Hello there",
                    Notice{std::string(k_cleanup_stopped),
                           std::string(k_end_missing) + "The Orlato server stopped in the middle.", false}}));

// Reads orlato.log of a folder of its own while it lives.
class ScopedLog {
public:
    ScopedLog() : m_folder(testing_support::unique_temp_path("orlato-cleanup-log-")) {
        // The folder has to exist before the log is pointed at it.
        std::filesystem::create_directories(m_folder);
        set_log_folder(m_folder);
    }
    ~ScopedLog() {
        // The log is turned away from the folder before the folder is deleted, so no later message
        // is sent to a place that is gone.
        set_log_folder(std::nullopt);
        std::filesystem::remove_all(m_folder);
    }
    // The messages, without their times.
    std::vector<std::string> messages() const {
        // If nothing was logged and the file does not exist, the loop finds no lines and the list
        // is empty.
        std::ifstream file(m_folder / "orlato.log");
        std::vector<std::string> found;
        // Cuts up to and including the first "] ", so a later one inside the message is kept. Each
        // line must contain this mark after its time.
        for (std::string line; std::getline(file, line);) found.push_back(line.substr(line.find("] ") + 2));
        return found;
    }

private:
    std::filesystem::path m_folder;
};

TEST_F(CleanupTest, LogsTheBudgetOfAnAnswerCutShortOrWhatTheServerSaid) {
    RewriteError refused(Error{ErrorKind::Other, "The text model on this PC answered with an error."});
    // The server's own words travel beside the error text and are expected in the log line after
    // "The server said:".
    refused.detail = "status 400, the request exceeds the available context size";
    struct Case {
        const char* what;
        FakeRewriteScript script;
        std::string line;
    };
    const Case cases[] = {
        {"cut short", fake_failure({"Hello"}, rewrite_cut_short(6256)),
         "the cleanup was cut short at 6256 tokens; the dictated text was kept"},
        {"an error answer", fake_failure({}, refused),
         "cleaning up the dictated text (clean) failed: The text model on this PC answered with an error. "
         "The "
         "server said: status 400, the request exceeds the available context size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass has its own log folder, removed at the end of the pass, so the single line
        // expected below can only come from this case.
        const ScopedLog log;
        FakeRewriteEngine model;
        model.add_script(c.script);
        // The field grows from pass to pass: it is "Note: " before the first and "Note: héllo
        // wörld" before the second. Comparing with a copy taken here keeps the cases independent.
        const std::string before = field_text();
        start_typing();
        CleanupJob job = typed_job(model);
        ASSERT_TRUE(run_cleanup(job));
        EXPECT_EQ(log.messages(), (std::vector<std::string>{c.line}));
        EXPECT_EQ(field_text(), before + std::string(k_said));
    }
}

// The counterpart of the budget cases in the table. There the dictation is put back; here the
// click makes that impossible, so the partial answer stays and the notice has the title of a
// stopped cleanup, with the budget as the reason.
TEST_F(CleanupTest, AnAnswerCutShortStaysWhereTheCaretMovedMeanwhile) {
    const ScopedLog log;
    engine.add_script(fake_failure({"Hello there"}, rewrite_cut_short(512)));
    start_typing();
    // The user clicks elsewhere while the answer streams in: Backspace could
    // no longer find the answer's end.
    on_typed = [this](std::string_view) { desktop.press(Key::LeftButton); };
    CleanupJob job = typed_job(engine);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Hello there");
    EXPECT_EQ(result->notice, (Notice{std::string(k_cleanup_stopped),
                                      std::string(k_end_missing) + std::string(k_rewrite_cut_short), false}));
    EXPECT_EQ(field_text(), std::string(k_before) + "Hello there");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"the cleanup was cut short at 512 tokens; the caret "
                                                        "moved, so what it typed stays"}));
}

// Neither piece holds the whole phrase "my email", so replacing phrases piece by piece would miss
// it. Field and result must both show the snippet's text.
TEST_F(CleanupTest, SnippetPhrasesTheModelKeptBecomeTheirTexts) {
    // The trigger arrives split over two pieces.
    engine.add_script(fake_answer({"Write to my", " email today."}));
    start_typing();
    CleanupJob job = typed_job(engine);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Write to me@example.org today.");
    EXPECT_EQ(field_text(), std::string(k_before) + "Write to me@example.org today.");
}

TEST_F(CleanupTest, RequestCarriesTheKindTheTextAndTheLanguages) {
    engine.add_script(fake_answer({"Hi"}));
    start_typing();
    CleanupJob job = typed_job(engine);
    // Changed from the Clean set by typed_job, so that the check below shows the job's own kind
    // reaching the request.
    job.kind = Cleanup::Email;

    ASSERT_TRUE(run_cleanup(job));

    const std::vector<RewriteRequest> requests = engine.requests();
    // ASSERT, because the lines below index the first request. Exactly one is expected, so a
    // cleanup does not ask twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, RewriteKind::Email);
    EXPECT_EQ(requests[0].text, k_said);
    EXPECT_EQ(requests[0].instruction, "");
    EXPECT_EQ(requests[0].languages, (std::vector<std::string>{"en-US", "de-DE"}));
}

// One situation in which the typed dictation must not be touched. The notice gives the reason, and
// the field says where to look for the text, as it is not the editor's in each case.
struct KeptCase {
    const char* name;
    std::function<void(FakeDesktop&)> after_typing;  // what the user did meanwhile
    std::optional<WindowHandle> target;              // nothing: keep_window off
    WindowHandle field;                              // where the dictation typed
    bool interfered_while_listening;
    std::size_t text_characters;  // of the collected text; 0: as typed
    Notice notice;
};

void PrintTo(const KeptCase& c, std::ostream* out) {
    *out << c.name;
}

class CleanupKeepsTypedTextTest : public CleanupTest, public testing::WithParamInterface<KeptCase> {
protected:
    // The 5 in the window's data and in the focus call is the same thread. Its focus is the window
    // itself, so text typed there is read back from k_spreadsheet.
    CleanupKeepsTypedTextTest() {
        desktop.add_window(k_spreadsheet, {k_no_window, 5, "XLMAIN", "excel.exe"});
        desktop.set_thread_focus(5, k_spreadsheet);
    }
};

TEST_P(CleanupKeepsTypedTextTest, TextStaysAsSaidWithoutAskingTheModel) {
    const KeptCase& c = GetParam();
    // An answer is ready although none should be asked for: if the model were asked, its text
    // would show up in the result.
    engine.add_script(fake_answer({"Tidy text."}));
    start_typing(c.target);
    if (c.after_typing) c.after_typing(desktop);
    // Taken after the user's action and just before the cleanup, so any difference at the end was
    // made by the cleanup.
    const std::string typed_text = desktop.text_of(c.field);
    // Makes sure the dictation really landed in the field being watched; otherwise an unchanged
    // field would prove nothing.
    ASSERT_TRUE(typed_text.ends_with(k_said));
    CleanupJob job = typed_job(engine);
    job.interfered_while_listening = c.interfered_while_listening;
    // Only the collected text is made longer; the field still holds the short dictation. This is
    // why the result is compared with job.text and not with k_said.
    if (c.text_characters > 0) job.text = std::string(c.text_characters, 'a');

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, job.text);
    EXPECT_EQ(result->notice, c.notice);
    EXPECT_TRUE(engine.requests().empty());
    EXPECT_EQ(desktop.text_of(c.field), typed_text);
}

// The last row is one character over the limit, the shortest text that is refused. The others
// share the caret notice, even the spreadsheet row, where nobody interfered and the kind of window
// alone rules out replacing. A null action is skipped by the test.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanupKeepsTypedTextTest,
    testing::Values(KeptCase{"interference_while_listening", nullptr, k_editor, k_editor_field, true, 0,
                             typed_as_said(k_caret_moved)},
                    KeptCase{"mouse_button_held_now", [](FakeDesktop& d) { d.press(Key::LeftButton); },
                             k_editor, k_editor_field, false, 0, typed_as_said(k_caret_moved)},
                    KeptCase{"caret_key_held_now", [](FakeDesktop& d) { d.press(Key::Home); }, k_editor,
                             k_editor_field, false, 0, typed_as_said(k_caret_moved)},
                    KeptCase{"target_no_longer_in_front", [](FakeDesktop& d) { d.set_foreground(k_browser); },
                             k_editor, k_editor_field, false, 0, typed_as_said(k_caret_moved)},
                    KeptCase{"another_window_in_front_without_a_target",
                             [](FakeDesktop& d) { d.set_foreground(k_browser); }, std::nullopt,
                             k_editor_field, false, 0, typed_as_said(k_caret_moved)},
                    KeptCase{"spreadsheet_in_front", nullptr, k_spreadsheet, k_spreadsheet, false, 0,
                             typed_as_said(k_caret_moved)},
                    KeptCase{"text_too_long", nullptr, k_editor, k_editor_field, false,
                             k_rewrite_text_limit + 1, typed_as_said(k_too_long_to_tidy)}));

TEST_F(CleanupTest, TextStillWaitingForTheTargetIsNotReplaced) {
    // A modern app window takes no typed messages: while another window was
    // in front, the dictated text went into the typer's queue. The target is
    // in front again, but Backspace now would erase text that is not ours.
    desktop.set_foreground(k_modern);
    // Built here and not by start_typing, because the foreground has to change between noting the
    // target and typing.
    typer.emplace(desktop, capture_target(desktop));
    desktop.set_foreground(k_browser);
    // Typing reports success although the text only went into the queue, so success alone does not
    // show that the field holds it.
    ASSERT_TRUE(typer->type_text(0, k_said));
    desktop.set_foreground(k_modern);
    engine.add_script(fake_answer({"Tidy."}));
    CleanupJob job = typed_job(engine);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->notice, typed_as_said(k_caret_moved));
    EXPECT_TRUE(engine.requests().empty());
    // The cleanup must leave the queue as it was: one entry for mode 0 with the dictation, still
    // to be delivered.
    EXPECT_EQ(typer->queued(), (std::vector<QueuedText>{{0, std::string(k_said), LineBreaks::Enter}}));
}

TEST_F(CleanupTest, TooLongCountsCharactersNotBytes) {
    // 24,000 two-byte characters are within the limit, though 48,000 bytes.
    std::string text;
    // Exactly at the limit, which is still allowed; the text_too_long row above has one character
    // more.
    for (std::size_t i = 0; i < k_rewrite_text_limit; ++i) text += "é";
    engine.add_script(fake_answer({"Fine."}));
    CleanupJob job = collected_job(engine);
    job.text = text;

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Fine.");
    EXPECT_EQ(result->notice, std::nullopt);
}

// An engine that hands out every piece even after the cancel flag is set, as
// a network answer already received may.
class HeedlessEngine final : public RewriteEngine {
public:
    // Ignores the flag and reports success, so stopping is left entirely to the code that receives
    // the pieces.
    RewriteStatus rewrite(const RewriteRequest&, const std::atomic<bool>&,
                          const RewriteSink& on_text) override {
        for (const char* piece : {"First part.", " Second part.", " Third part."}) on_text(piece);
        return {};
    }
    void prepare() override {}
};

// The dictation was erased to make room for the answer and is not put back: the field keeps the
// first piece, and the two that follow the cancel are dropped. A cancel is the user's wish, so
// there is no notice.
TEST_F(CleanupTest, CancelStopsTypingTheAnswer) {
    HeedlessEngine heedless;
    start_typing();
    // The user presses Escape as soon as the answer starts to appear.
    on_typed = [this](std::string_view) { cancelled = true; };
    CleanupJob job = typed_job(heedless);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->notice, std::nullopt);
    EXPECT_EQ(field_text(), std::string(k_before) + "First part.");
}

// Set before the run, the flag stops the cleanup before anything is erased or requested. Unlike
// the kept cases above, there is no notice.
TEST_F(CleanupTest, CancelledBeforehandAsksNothing) {
    start_typing();
    cancelled = true;
    CleanupJob job = typed_job(engine);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->notice, std::nullopt);
    EXPECT_TRUE(engine.requests().empty());
    EXPECT_EQ(field_text(), std::string(k_before) + std::string(k_said));
}

TEST_F(CleanupTest, TypingErrorIsReturnedAndStopsTyping) {
    engine.add_script(fake_answer({"One", " two", " three."}));
    start_typing();
    // Set after start_typing, so the dictation goes in normally and the cleanup's own input is the
    // first to fail. The 0, the 6 and the reason come back in the error's full text.
    desktop.fail_input(InputFailure::not_all_accepted(0, 6, "Access is denied."));
    CleanupJob job = typed_job(engine);

    const Result<CleanupResult> result = run_cleanup(job);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full_text(),
              "text injection failed: Windows accepted 0 of 6 key events: Access is denied.");
    EXPECT_EQ(desktop.events().size(), 2u);  // the two texts typed before the cleanup
}

}  // namespace
}  // namespace orlato

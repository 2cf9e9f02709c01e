/*
 * Runs run_edit against a fake desktop and a fake model: the selected text and a spoken
 * instruction go to the model, and its answer replaces the selection by an edit control message,
 * by typing or by pasting, depending on the target. start() notes the target window and creates
 * the selection reader, so a test arranges the desktop before it and calls edit() after it. The
 * tests then compare the desktop's event log, without the copy chords, line by line. A refusal
 * comes back as a Notice and a cancel as NothingOutcome, both with the selection untouched, while
 * a typing failure is returned as an error.
 */
#include "core/dictation/editing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "core/typing/typer.h"
#include "core/typing/typing_fixture.h"
#include "core/typing/typing_target.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_rewrite_engine.h"

namespace orlato {
namespace {

using namespace testing_desktop;
using Lines = std::vector<std::string>;

constexpr std::string_view k_selected = "teh cat sat";
constexpr std::string_view k_instruction = "fix the spelling";
// A reasoning model's answer, in pieces, after its reasoning was removed.
const std::vector<std::string> k_answer = {"\n\n", "The cat", " sat.\nOn the mat.", "\n"};

// The fake model, with something the user does while it works.
class BusyEngine final : public RewriteEngine {
public:
    BusyEngine(FakeRewriteEngine& inner, std::function<void()>& meanwhile)
        : m_inner(inner), m_meanwhile(meanwhile) {}
    RewriteStatus rewrite(const RewriteRequest& request, const std::atomic<bool>& cancel,
                          const RewriteSink& on_text) override {
        // Runs before the model answers and on the same thread, so whatever the user did is in
        // effect by the time run_edit wants to deliver the text.
        if (m_meanwhile) m_meanwhile();
        return m_inner.rewrite(request, cancel, on_text);
    }
    void prepare() override {}

private:
    FakeRewriteEngine& m_inner;
    // A reference, so a test can assign the function after this engine has been built.
    std::function<void()>& m_meanwhile;
};

class EditingTest : public testing::Test {
protected:
    // Editor and browser hold the same selection, so a test changes the way of delivery just by
    // choosing the foreground window. The clipboard text is there to show whether it gets put
    // back.
    EditingTest() {
        add_standard_windows(desktop);
        desktop.set_foreground(k_editor);
        desktop.set_selection(k_editor_field, std::string(k_selected));
        desktop.set_selection(k_browser_page, std::string(k_selected));
        desktop.set_clipboard_text("old clip");
    }

    // The session's start: its typer (with the target noted when keep_window
    // is on) and the selection reader.
    void start(bool keep_window = true) {
        // The target is whatever window is in front at this moment, so set_foreground must come
        // before start(). Without a target the typer gets nullopt.
        typer.emplace(desktop, keep_window ? capture_target(desktop) : std::nullopt);
        reader.emplace(desktop, factory);
    }

    Result<SessionOutcome> edit(std::string instruction = std::string(k_instruction)) {
        // An atomic cannot be copied, so the job refers to the fixture's flag, and setting it from
        // another thread reaches a run_edit already under way.
        EditJob job{busy, std::move(instruction), {"en-GB"}, *reader, desktop, *typer, cancelled};
        return run_edit(job);
    }

    // The events other than the copies that read the selection.
    Lines changes() const {
        Lines lines;
        for (const std::string& line : event_lines(desktop)) {
            // Drops a line such as "chord 101 C" and keeps "chord 201 V", so a paste still counts
            // as a change.
            if (!(line.starts_with("chord ") && line.ends_with(" C"))) lines.push_back(line);
        }
        return lines;
    }
    // The difference is the number of lines filtered out: one copy and one edit make 2 - 1 = 1.
    std::size_t copies() const { return event_lines(desktop).size() - changes().size(); }

    FakeDesktop desktop;
    FakeRewriteEngine engine;
    std::function<void()> while_rewriting;
    BusyEngine busy{engine, while_rewriting};
    std::atomic<bool> cancelled = false;
    std::optional<Typer> typer;
    std::string reader_thread;
    // Called by the reader, which does its work on a thread of its own; the thread's name is kept
    // for a test to check. A test that wants another factory must assign it before start().
    DesktopFactory factory = [this]() -> Result<std::unique_ptr<Desktop>> {
        reader_thread = current_thread_name();
        return desktop.another_handle();
    };
    // Declared last and so destroyed first, while the factory, the thread name and the desktop it
    // uses still exist.
    std::optional<SelectionReader> reader;
};

TEST_F(EditingTest, EditControlSelectionIsReplacedByItsOwnMessage) {
    engine.add_script(fake_answer(k_answer));
    start();

    const Result<SessionOutcome> outcome = edit();

    ASSERT_TRUE(outcome) << outcome.error().text;
    // Success has nothing to tell the user, so it gives the same outcome as a cancel. The event
    // log is what tells the two apart.
    EXPECT_EQ(*outcome, SessionOutcome(NothingOutcome{}));
    EXPECT_EQ(reader_thread, "orlato-selection");
    // The answer without the white space around it, with CR LF line breaks.
    EXPECT_EQ(changes(), (Lines{"edit 101 The cat sat.\nOn the mat."}));
    const std::vector<RewriteRequest> requests = engine.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, RewriteKind::Command);
    EXPECT_EQ(requests[0].text, k_selected);
    EXPECT_EQ(requests[0].instruction, k_instruction);
    EXPECT_EQ(requests[0].languages, (std::vector<std::string>{"en-GB"}));
}

TEST_F(EditingTest, OtherTargetGetsTheAnswerTypedWithSoftBreaks) {
    engine.add_script(fake_answer(k_answer));
    desktop.set_foreground(k_browser);
    start();

    const Result<SessionOutcome> outcome = edit();

    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(*outcome, SessionOutcome(NothingOutcome{}));
    // One input event carries the whole answer. It erases nothing, since typing over a selection
    // already replaces it.
    EXPECT_EQ(changes(), (Lines{"input 201 erase=0 The cat sat.\nOn the mat. soft"}));
}

TEST_F(EditingTest, WithoutTargetTheAnswerIsPastedAndTheClipboardPutBack) {
    engine.add_script(fake_answer(k_answer));
    desktop.set_foreground(k_browser);
    // With no window noted the answer goes through the clipboard and a paste chord, even though
    // the browser is in front.
    start(false);

    const Result<SessionOutcome> outcome = edit();

    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(changes(), (Lines{"chord 201 V"}));
    EXPECT_EQ(desktop.text_of(k_browser_page), "The cat sat.\nOn the mat.");
    // The clipboard was needed for the answer in between, so the old text proves that it was
    // restored after the paste.
    EXPECT_EQ(desktop.clipboard_text_now(), "old clip");
}

TEST_F(EditingTest, SelectionIsReadAgainWhenTheReaderFoundNone) {
    engine.add_script(fake_answer(k_answer));
    // Keeps the reader from getting a desktop at all. The single copy counted below is therefore
    // the one run_edit makes itself.
    factory = []() -> Result<std::unique_ptr<Desktop>> { return fail("no display"); };
    start();

    const Result<SessionOutcome> outcome = edit();

    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(copies(), 1u);
    EXPECT_EQ(changes(), (Lines{"edit 101 The cat sat.\nOn the mat."}));
}

// One reason to leave the selection alone. A script is given even where the model must not be
// asked, so a request made by mistake would show up in the count and perhaps as an edit.
struct RefusalCase {
    const char* name;
    std::string instruction;
    std::optional<std::string> selection;
    FakeRewriteScript script;
    std::function<void(FakeDesktop&)> meanwhile;  // while the model works
    Notice notice;
    // Separates the refusals decided from the input alone from those that follow the model's work.
    bool asked;  // whether the model was asked
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

Notice nothing_changed(std::string_view message, bool warning = false) {
    return Notice{std::string(k_nothing_changed), std::string(message), warning};
}

class EditingRefusalTest : public EditingTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(EditingRefusalTest, SelectionStaysAsItWas) {
    const RefusalCase& c = GetParam();
    desktop.set_selection(k_editor_field, c.selection);
    engine.add_script(c.script);
    start();
    // The wrapper is installed for cases that have something to do, because it would otherwise
    // call an empty std::function and throw.
    if (c.meanwhile) while_rewriting = [&] { c.meanwhile(desktop); };

    const Result<SessionOutcome> outcome = edit(c.instruction);

    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(*outcome, SessionOutcome(c.notice));
    EXPECT_EQ(engine.requests().size(), c.asked ? 1u : 0u);
    EXPECT_EQ(changes(), Lines{});
}

const std::string k_short = std::string(k_selected);
const std::string k_failure = "The text model on this PC stopped answering.";

// The two length cases use the limit plus one, the shortest input that is refused, and share one
// message. The failing model has already written "The", which shows that a partial answer is not
// delivered. An answer of white space is trimmed to nothing and counts as no answer. In the last
// case the browser comes to the front while the model works, so the answer has lost its target and
// is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, EditingRefusalTest,
    testing::Values(RefusalCase{"no_instruction", "", k_short, fake_answer(k_answer), nullptr,
                                nothing_changed(k_no_instruction), false},
                    RefusalCase{"nothing_selected", "fix it", std::nullopt, fake_answer(k_answer), nullptr,
                                nothing_changed(k_select_first), false},
                    RefusalCase{"selection_too_long", "fix it", std::string(k_rewrite_text_limit + 1, 'a'),
                                fake_answer(k_answer), nullptr, nothing_changed(k_selection_too_long), false},
                    RefusalCase{"instruction_too_long", std::string(k_rewrite_instruction_limit + 1, 'a'),
                                k_short, fake_answer(k_answer), nullptr,
                                nothing_changed(k_selection_too_long), false},
                    RefusalCase{"model_fails", "fix it", k_short,
                                fake_failure({"The"}, Error{ErrorKind::Other, k_failure}), nullptr,
                                nothing_changed(k_failure, true), true},
                    RefusalCase{"model_writes_nothing",
                                "fix it",
                                k_short,
                                {},
                                nullptr,
                                nothing_changed(k_model_wrote_nothing),
                                true},
                    RefusalCase{"model_writes_only_white_space", "fix it", k_short, fake_answer({"\n", " "}),
                                nullptr, nothing_changed(k_model_wrote_nothing), true},
                    RefusalCase{"another_window_came_to_the_front", "fix it", k_short, fake_answer(k_answer),
                                [](FakeDesktop& d) { d.set_foreground(k_browser); },
                                nothing_changed(k_moved_window), true}));

TEST_F(EditingTest, NoSelectionIsLookedForTwice) {
    desktop.set_selection(k_editor_field, std::nullopt);
    start();

    ASSERT_TRUE(edit());

    // The first copy is the reader's, through its own desktop handle, and the second is run_edit
    // trying again. Both appear in the same log.
    EXPECT_EQ(copies(), 2u);
}

TEST_F(EditingTest, CancelWhileTheModelWorksChangesNothing) {
    FakeRewriteScript held = fake_answer(k_answer);
    held.hold = true;
    engine.add_script(held);
    start();
    // edit() blocks this thread, so the cancel has to come from another one. It waits until the
    // model is holding, which places the cancel in the middle of the work and not before it.
    std::thread escape([this] {
        while (!engine.holding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelled = true;
    });

    const Result<SessionOutcome> outcome = edit();
    // Joined before the first ASSERT, because leaving the test with the thread still joinable
    // would end the whole program.
    escape.join();

    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome(NothingOutcome{}));
    EXPECT_EQ(changes(), Lines{});
}

TEST_F(EditingTest, CancelledBeforehandAsksNothing) {
    start();
    // Set before edit() is called, so unlike the test above the model must not receive a request
    // at all.
    cancelled = true;

    const Result<SessionOutcome> outcome = edit();

    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome(NothingOutcome{}));
    EXPECT_TRUE(engine.requests().empty());
}

TEST_F(EditingTest, TypingErrorEndsTheSessionWithIt) {
    engine.add_script(fake_answer(k_answer));
    desktop.set_foreground(k_browser);
    start();
    // The browser is the target because its answer is sent as key input, which is what fails here.
    // The counts and the reason given here return word for word in the error text.
    desktop.fail_input(InputFailure::not_all_accepted(0, 52, "Access is denied."));

    const Result<SessionOutcome> outcome = edit();

    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().full_text(),
              "text injection failed: Windows accepted 0 of 52 key events: Access is denied.");
}

}  // namespace
}  // namespace orlato

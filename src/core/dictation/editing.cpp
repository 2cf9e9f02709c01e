#include "core/dictation/editing.h"

#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/thread_name.h"
#include "base/unicode.h"
#include "core/typing/selection.h"

namespace orlato {

namespace {

SessionOutcome nothing_changed(std::string_view message, bool warning = false) {
    return Notice{std::string(k_nothing_changed), std::string(message), warning};
}

}  // namespace

SelectionReader::SelectionReader(Desktop& session_desktop, const DesktopFactory& factory)
    : m_foreground(session_desktop.foreground_window()) {
    try {
        m_thread = std::thread([this, factory] {
            set_current_thread_name("orlato-selection");
            // A Desktop serves one thread at a time, and the session keeps
            // using its own while the user speaks.
            Result<std::unique_ptr<Desktop>> opened = fail("there is no desktop to read from");
            if (factory) opened = factory();
            if (!opened || !*opened) {
                log("reading the selected text failed: " +
                    (opened ? std::string("there is no desktop to read from") : opened.error().text));
                return;
            }
            m_selection = read_selection(**opened);
        });
    } catch (const std::system_error& e) {
        log(std::string("starting the thread that reads the selected text failed: ") + e.what());
    }
}

SelectionReader::~SelectionReader() {
    if (m_thread.joinable()) m_thread.join();
}

std::optional<std::string> SelectionReader::take() {
    if (m_thread.joinable()) m_thread.join();
    return std::exchange(m_selection, std::nullopt);
}

Result<SessionOutcome> run_edit(EditJob& job) {
    if (job.cancelled.load()) return NothingOutcome{};
    if (job.instruction.empty()) return nothing_changed(k_no_instruction);

    std::optional<std::string> selection = job.selection.take();
    // The first read can miss a selection, such as when the program was slow
    // to answer the copy while the user still held the hotkey; by now the
    // keys are up.
    if (!selection) selection = read_selection(job.desktop);
    if (!selection) return nothing_changed(k_select_first);

    RewriteRequest request{RewriteKind::Command, std::move(*selection), job.instruction, job.languages};
    if (too_long(request)) return nothing_changed(k_selection_too_long);

    std::string answer;
    const RewriteStatus rewritten =
        job.engine.rewrite(request, job.cancelled, [&answer](std::string_view piece) { answer += piece; });
    if (job.cancelled.load()) return NothingOutcome{};
    if (!rewritten) {
        // An answer cut short fails like any other: the selection is only
        // ever replaced by a whole answer.
        log("editing the selected text failed: " + rewritten.error().logged_reason());
        return nothing_changed(rewritten.error().text, true);
    }

    // The answer is used as the model wrote it, without the white space
    // around it: a reasoning model's answer opens with the blank line that
    // followed its removed reasoning, and an answer of white space alone
    // would erase the selection.
    const std::string_view result = trim_unicode(answer);
    if (result.empty()) return nothing_changed(k_model_wrote_nothing);
    if (job.desktop.foreground_window() != job.selection.foreground()) return nothing_changed(k_moved_window);

    Result<Replacement> replaced = job.typer.replace_selection(result);
    if (!replaced) return std::unexpected(replaced.error());
    if (*replaced == Replacement::NotReplaced) {
        // Line breaks as Shift+Enter: in a chat window a plain Enter would
        // send the message before the rest of the text is in.
        Status typed = job.typer.type_text(0, result, LineBreaks::Soft);
        if (!typed) return std::unexpected(typed.error());
    }
    return NothingOutcome{};
}

}  // namespace orlato

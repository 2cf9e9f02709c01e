#include "core/dictation/cleanup.h"

#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/typing/typing_target.h"
#include "core/words/shaper.h"

namespace orlato {

namespace {

// Typing into a spreadsheet cell and erasing it again is not reliable: the
// cell editor may have been left, and Backspace then clears whole cells.
constexpr std::string_view k_spreadsheet_program = "excel.exe";

Notice typed_as_said(std::string message, bool warning = false) {
    return Notice{std::string(k_typed_as_said), std::move(message), warning};
}

// Whether the text typed while listening is still where the caret left it,
// so that erasing it by Backspace erases exactly that text.
bool typed_text_intact(const CleanupJob& job) {
    if (job.interfered_while_listening) return false;
    if (job.typer->interfered()) return false;
    if (job.typer->has_queued()) return false;
    if (job.desktop) {
        const std::string program = job.desktop->process_name(job.desktop->foreground_window());
        if (equals_ascii_ci(program, k_spreadsheet_program)) return false;
        if (job.typer->target() && !target_in_front(*job.desktop, *job.typer->target())) return false;
    }
    return true;
}

// Trims the model's answer at both ends while it streams in. Text models
// often open with line breaks (a reasoning model's answer follows its
// removed reasoning after a blank line) and end with one; typed, they would
// press Enter in the user's window. White space before the first visible
// character is dropped, and white space after the latest one is held back
// until something visible follows it.
class AnswerTrim {
public:
    std::string push(std::string_view piece) {
        m_held.append(piece);
        const std::string_view all = m_held;
        const std::string_view visible = trim_unicode(all);
        if (visible.empty()) {
            if (!m_started) m_held.clear();
            return {};
        }
        const std::size_t visible_begin = static_cast<std::size_t>(visible.data() - all.data());
        const std::size_t begin = m_started ? 0 : visible_begin;
        const std::size_t end = visible_begin + visible.size();
        std::string out = m_held.substr(begin, end - begin);
        m_held.erase(0, end);
        m_started = true;
        return out;
    }

private:
    bool m_started = false;
    std::string m_held;
};

// The rewrite's output on its way to the screen (modes 0 and 1) or into the
// collected text (mode 6): trimmed, shaped with the snippets, and typed over
// the text typed while listening once the first shaped text is there.
class CleanupOutput {
public:
    explicit CleanupOutput(CleanupJob& job) : m_job(job) {
        if (job.snippets_only) m_shaper.emplace(*job.snippets_only);
    }

    void receive(std::string_view piece) {
        if (m_job.cancelled.load()) return;
        const std::string trimmed = m_trim.push(piece);
        if (trimmed.empty()) return;
        emit(m_shaper ? m_shaper->push(trimmed) : trimmed);
    }

    // The rest the shaper still holds, decided as if the answer ended here.
    void finish() {
        if (m_shaper && !m_job.cancelled.load()) emit(m_shaper->finish());
    }

    const std::string& written() const { return m_written; }
    // Whether any of the answer reached the screen or the collected text.
    bool wrote() const { return !m_written.empty(); }
    const std::optional<Error>& typing_error() const { return m_typing_error; }

private:
    void emit(const std::string& shaped) {
        if (shaped.empty() || m_typing_error) return;
        if (m_job.typer) {
            // The first text erases what was typed while listening; from
            // then on the answer is appended after itself.
            const std::size_t erase = !m_written.empty() ? 0 : count_characters(m_job.typed);
            Status typed = m_job.typer->type_text(erase, shaped);
            if (!typed) {
                // The rewrite cannot be stopped from here; what the model
                // still sends is dropped and the error is reported when it
                // returns.
                m_typing_error = typed.error();
                return;
            }
        }
        m_written += shaped;
    }

    CleanupJob& m_job;
    AnswerTrim m_trim;
    std::optional<Shaper> m_shaper;
    std::string m_written;
    std::optional<Error> m_typing_error;
};

// An answer cut off at its budget is the start of a rewrite: the text stays
// as it was said. In modes 0 and 1 what the answer typed over it is put back
// by the same erase-and-type that typed it, as long as the caret is still at
// its end; where it is not, what the model typed stays, and the notice says
// that its end is missing.
Result<CleanupResult> keep_as_said(CleanupJob& job, CleanupOutput& output, const RewriteError& error,
                                   CleanupResult as_said) {
    const std::string budget = std::to_string(error.cut_short_at);
    if (job.typer && output.wrote()) {
        if (!typed_text_intact(job)) {
            output.finish();
            if (output.typing_error()) return std::unexpected(*output.typing_error());
            log("the cleanup was cut short at " + budget +
                " tokens; the caret moved, so what it typed stays");
            return CleanupResult{output.written(), Notice{std::string(k_cleanup_stopped),
                                                          std::string(k_end_missing) + error.text, false}};
        }
        Status typed = job.typer->type_text(count_characters(output.written()), job.typed);
        if (!typed) return std::unexpected(typed.error());
    }
    log("the cleanup was cut short at " + budget + " tokens; the dictated text was kept");
    as_said.notice = typed_as_said(error.text);
    return as_said;
}

}  // namespace

Result<CleanupResult> run_cleanup(CleanupJob& job) {
    CleanupResult as_said{job.text, std::nullopt};

    if (job.typer && !job.typed.empty() && !typed_text_intact(job)) {
        as_said.notice = typed_as_said(std::string(k_caret_moved));
        return as_said;
    }

    RewriteRequest request{rewrite_kind(job.kind), job.text, "", job.languages};
    if (too_long(request)) {
        as_said.notice = typed_as_said(std::string(k_too_long_to_tidy));
        return as_said;
    }
    if (job.cancelled.load()) return as_said;

    CleanupOutput output(job);
    const RewriteStatus rewritten = job.engine.rewrite(
        request, job.cancelled, [&output](std::string_view piece) { output.receive(piece); });
    if (rewritten || rewritten.error().cut_short_at == 0) {
        // Whatever the model sent before a failure stays: it is shaped to
        // the end and typed, and the notice then says that the rest is
        // missing.
        output.finish();
    }
    if (output.typing_error()) return std::unexpected(*output.typing_error());

    if (job.cancelled.load()) {
        if (output.wrote()) return CleanupResult{output.written(), std::nullopt};
        return as_said;
    }
    if (!rewritten) {
        const RewriteError& error = rewritten.error();
        if (error.cut_short_at > 0) return keep_as_said(job, output, error, std::move(as_said));
        log("cleaning up the dictated text (" + std::string(rewrite_kind_name(request.kind)) +
            ") failed: " + error.logged_reason());
        if (!output.wrote()) {
            as_said.notice = typed_as_said(error.text, error.kind == ErrorKind::TranscriptionSetup);
            return as_said;
        }
        return CleanupResult{output.written(), Notice{std::string(k_cleanup_stopped),
                                                      std::string(k_end_missing) + error.text, false}};
    }
    if (!output.wrote()) {
        as_said.notice = typed_as_said(std::string(k_model_wrote_nothing));
        return as_said;
    }
    return CleanupResult{output.written(), std::nullopt};
}

}  // namespace orlato

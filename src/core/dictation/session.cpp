#include "core/dictation/session.h"

#include <cstdio>
#include <span>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/audio/microphone_stream.h"
#include "core/dictation/cleanup.h"
#include "core/dictation/editing.h"
#include "core/dictation/session_output.h"
#include "core/stt/recognizer_handle.h"
#include "core/typing/typer.h"
#include "core/typing/typing_target.h"
#include "core/words/shaper.h"
#include "platform/audio_format.h"

namespace orlato {

namespace {

// Blocks of 0.1 second keep the delay between speech and text short.
constexpr std::size_t k_block_samples = 1600;
// The silence check: half a second of audio whose loudest sample stayed at
// this magnitude or below came from a microphone that sends nothing.
constexpr std::uint64_t k_silence_min_samples = 8000;
constexpr std::uint32_t k_silence_max_peak = 15;
// No live typing into a spreadsheet: its cells take Backspace corrections
// badly.
constexpr std::string_view k_spreadsheet_program = "excel.exe";
// Editing needs a text model; the program always builds one, so this only
// shows when building it failed outright.
constexpr std::string_view k_no_text_model = "No text model is available for editing.";

const PhraseTable* table_or_null(const std::optional<PhraseTable>& table) { return table ? &*table : nullptr; }

std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

class SessionRun {
public:
    explicit SessionRun(const SessionJob& job)
        : m_job(job), m_context(*job.context), m_settings(job.context->settings), m_flags(*job.flags) {}

    SessionEnd run() {
        SessionEnd end;
        end.result = body();
        end.delivered = std::move(m_delivered);
        if (m_typer) {
            // Text still held back for a window that is not in front goes to
            // the waiting thread, which types it once the window is back.
            m_typer->finish_typer();
            end.typed = m_typer->characters_typed() > 0;
        }
        if (end.result && std::holds_alternative<NothingOutcome>(*end.result) && !end.typed && !cancelled() &&
            microphone_was_silent()) {
            session_log(m_job, "the microphone sent only silence");
            end.result = Notice{std::string(k_no_sound_title), std::string(k_no_sound_message), true};
        }
        return end;
    }

private:
    bool cancelled() const { return m_flags.capture.cancelled.load(); }
    bool silence_stopped() const { return m_flags.capture.silence_stopped.load(); }
    bool types_while_listening() const {
        return m_job.mode == DictationMode::Type || m_job.mode == DictationMode::TypeEnter;
    }

    bool microphone_was_silent() const {
        const InputLevels& levels = m_flags.capture.levels;
        return levels.samples() >= k_silence_min_samples && levels.peak() <= k_silence_max_peak;
    }

    Result<SessionOutcome> body() {
        m_cleanup = mode_cleanup(m_settings, m_job.mode, m_job.action_index);
        // Snippets of a dictation that is tidied are expanded only in the
        // model's answer, so the model never sees or rewrites a snippet's text.
        const bool full_table = m_cleanup == Cleanup::Plain && m_job.mode != DictationMode::Command;
        m_table = table_or_null(full_table ? m_context.tables.full : m_context.tables.without_snippets);

        // The microphone first: nothing said before it records can be heard,
        // and opening the desktop (and, in listen, the recognizer) may take a
        // second or more on a busy machine, while the user, who was told the
        // program listens, is already speaking. What it records meanwhile
        // waits in its buffer. A desktop that cannot be opened is still the
        // failure told when both fail, as before.
        auto microphone = MicrophoneStream::open(*m_job.services->keeper, m_flags.capture);
        if (m_job.mode != DictationMode::Capture) {
            if (Status opened = open_typing(); !opened) return std::unexpected(opened.error());
        }
        if (!microphone) return std::unexpected(microphone.error());
        if (m_job.mode == DictationMode::Command)
            m_selection = std::make_unique<SelectionReader>(*m_desktop, m_job.services->open_desktop);
        if (types_while_listening()) {
            DictationOutput::Options options;
            options.live_allowed = m_settings.live_typing && !m_spreadsheet;
            options.provider_gives_partials = [slot = m_context.provider] {
                // Called at the provider's first text, when the recognizer has
                // already built the provider: the slot answers at once.
                auto provider = slot->get();
                return provider && *provider && (*provider)->gives_partials();
            };
            options.table = m_table;
            options.watch_interference = m_cleanup != Cleanup::Plain;
            m_output = std::make_unique<DictationOutput>(*m_desktop, *m_typer, std::move(options));
        }

        if (Status listened = listen(std::move(*microphone)); !listened) {
            // What was recognized before the failure stays typed.
            if (m_output) (void)m_output->finish(cancelled());
            return std::unexpected(listened.error());
        }
        if (m_capture_failure) return deliver_before_failure();
        if (m_output) {
            if (Status finished = m_output->finish(cancelled()); !finished)
                return std::unexpected(finished.error());
        }
        return hand_on();
    }

    Status open_typing() {
        const DesktopFactory& factory = m_job.services->open_desktop;
        Result<std::unique_ptr<Desktop>> opened = fail("there is no desktop to type into");
        if (factory) opened = factory();
        if (!opened) return std::unexpected(opened.error());
        if (!*opened) return fail("there is no desktop to type into");
        m_desktop = std::move(*opened);
        std::optional<TypingTarget> target;
        if (m_settings.keep_window) target = capture_target(*m_desktop);
        m_spreadsheet =
            equals_ascii_ci(m_desktop->process_name(m_desktop->foreground_window()), k_spreadsheet_program);
        TyperHooks hooks;
        hooks.cancelled = &m_flags.capture.cancelled;
        hooks.pause_enter = m_job.pause_enter;
        hooks.transcript = m_job.transcript;
        hooks.waiter = m_job.services->waiter;
        m_typer = std::make_unique<Typer>(*m_desktop, std::move(target), std::move(hooks));
        return {};
    }

    Status handle_event(const TranscriptEvent& event) {
        if (m_output) return m_output->on_event(event);
        if (event.is_final) m_said += event.text;
        return {};
    }

    // Listens until the microphone stream ends, then lets the recognizer
    // finish (unless the dictation was cancelled: nothing more is wanted).
    Status listen(std::unique_ptr<MicrophoneStream> microphone) {
        std::unique_ptr<RecognizerHandle> recognizer =
            open_recognizer(m_context.provider, m_settings.languages, m_job.services->log);

        std::vector<std::int16_t> block(k_block_samples);
        for (;;) {
            auto got = microphone->read(block);
            if (!got) {
                // The sound server went away or the device was pulled out:
                // what was said until then is already with the recognizer, and
                // it is recognized and delivered before the failure is told.
                m_capture_failure = got.error();
                char heard[96];
                std::snprintf(heard, sizeof heard,
                              "the microphone failed after %.1f s; what was said until then is still "
                              "recognized",
                              static_cast<double>(m_flags.capture.levels.samples()) / k_sample_rate);
                session_log(m_job, heard);
                break;
            }
            if (*got == 0) break;
            auto event = recognizer->feed(std::span<const std::int16_t>(block.data(), *got));
            if (!event) return std::unexpected(event.error());
            if (*event) {
                if (Status handled = handle_event(**event); !handled) return handled;
            }
            if (m_output) {
                if (m_output->wants_partials()) {
                    if (auto partial = recognizer->take_partial()) {
                        if (Status shown = m_output->on_partial(*partial); !shown) return shown;
                    }
                }
                if (Status caught_up = m_output->after_block(); !caught_up) return caught_up;
            }
        }
        // The microphone goes back to the keeper before the slower finishing.
        microphone.reset();
        if (cancelled()) return {};
        Status finished =
            recognizer->finish([this](const TranscriptEvent& event) { return handle_event(event); });
        if (!finished && m_capture_failure) {
            // The microphone's failure ended the dictation and is the one
            // the user is told; the recognizer's comes after it.
            session_log(m_job, "finishing the recognition after the microphone failed: " +
                                   finished.error().full_text());
            return {};
        }
        return finished;
    }

    // The microphone failed while the user spoke: the words heard until then
    // are delivered where they cannot do harm, and the session ends with the
    // microphone's error. A sentence cut short is not acted on: no cleanup,
    // no Enter that would send it, no search, action or edit; a search or
    // action types it where the dictation started, as when the silence
    // limit ended it, and a capture's client gets it before the error.
    Result<SessionOutcome> deliver_before_failure() {
        const Error failure = *m_capture_failure;
        if (m_output) {
            if (Status finished = m_output->finish(cancelled()); !finished)
                session_log(m_job, "typing the words heard before the microphone failed: " +
                                       finished.error().full_text());
        }
        if (cancelled()) return std::unexpected(failure);
        switch (m_job.mode) {
            case DictationMode::Capture: m_delivered = CapturedOutcome{said_text(), m_job.request}; break;
            case DictationMode::Search:
            case DictationMode::Action:
                if (auto typed = type_instead(said_text(), std::nullopt); !typed)
                    session_log(m_job, "typing the words heard before the microphone failed: " +
                                           typed.error().full_text());
                break;
            case DictationMode::Command:
                session_log(m_job,
                            "editing the selection: the instruction was cut short, so nothing was changed");
                break;
            case DictationMode::Type:
            case DictationMode::TypeEnter:
            case DictationMode::Memo: break;
        }
        return std::unexpected(failure);
    }

    // The said text of modes 2, 3, 5 and 6: shaped, trimmed.
    std::string said_text() const {
        const std::string said = trimmed(m_said);
        if (!m_table) return said;
        Shaper shaper(*m_table);
        std::string shaped = shaper.push(said);
        shaped += shaper.finish();
        return trimmed(shaped);
    }

    Status press_enter() { return m_typer->type_text(0, "\n"); }

    Result<SessionOutcome> hand_on() {
        switch (m_job.mode) {
            case DictationMode::Type:
            case DictationMode::TypeEnter: return hand_on_typed();
            case DictationMode::Capture:
                if (cancelled()) return CapturedOutcome{std::nullopt, m_job.request};
                return CapturedOutcome{said_text(), m_job.request};
            case DictationMode::Search: return hand_on_search();
            case DictationMode::Command: return hand_on_command();
            case DictationMode::Action: return hand_on_action();
            case DictationMode::Memo: break;
        }
        return NothingOutcome{};
    }

    // Modes 0 and 1 replace what was typed while listening; mode 6 collects.
    Result<CleanupResult> clean(const std::string& text, bool replace_typed) {
        CleanupJob job{
            .engine = *m_context.rewrite,
            .kind = m_cleanup,
            .text = text,
            .languages = m_settings.languages,
            .snippets_only = table_or_null(m_context.tables.snippets_only),
            .cancelled = m_flags.capture.cancelled,
            .desktop = replace_typed ? m_desktop.get() : nullptr,
            .typer = replace_typed ? m_typer.get() : nullptr,
            .typed = replace_typed ? m_output->text() : std::string(),
            .interfered_while_listening = replace_typed && m_output->interfered(),
        };
        return run_cleanup(job);
    }

    Result<SessionOutcome> hand_on_typed() {
        if (cancelled()) return NothingOutcome{};
        std::optional<Notice> notice;
        const std::string text = trimmed(m_output->text());
        if (m_cleanup != Cleanup::Plain && !text.empty() && m_context.rewrite) {
            auto cleaned = clean(text, true);
            if (!cleaned) return std::unexpected(cleaned.error());
            notice = std::move(cleaned->notice);
        }
        // A dictation that the silence limit ended was not finished by the
        // user, who may not be at the keyboard: no Enter sends it off.
        const bool enter = (m_job.mode == DictationMode::TypeEnter && m_typer->characters_typed() > 0 &&
                            !silence_stopped()) ||
                           m_flags.enter_at_end.load();
        if (enter) {
            if (Status pressed = press_enter(); !pressed) return std::unexpected(pressed.error());
        }
        if (notice) return *notice;
        return NothingOutcome{};
    }

    // The silence limit ended the dictation while the user was away: the
    // text is typed where the dictation started instead of being handed on.
    Result<SessionOutcome> type_instead(const std::string& text, std::optional<Notice> notice) {
        if (!text.empty()) {
            if (Status typed = m_typer->type_text(0, text); !typed) return std::unexpected(typed.error());
        }
        if (notice) return *notice;
        return NothingOutcome{};
    }

    Result<SessionOutcome> hand_on_search() {
        if (cancelled()) return NothingOutcome{};
        std::string text = said_text();
        if (silence_stopped()) return type_instead(text, std::nullopt);
        return SearchOutcome{std::move(text)};
    }

    Result<SessionOutcome> hand_on_command() {
        if (cancelled()) return NothingOutcome{};
        Result<SessionOutcome> outcome = NothingOutcome{};
        if (!m_context.rewrite) {
            session_log(m_job, "editing the selection: no text model is available");
            outcome = Notice{std::string(k_nothing_changed), std::string(k_no_text_model), true};
        } else {
            EditJob job{
                .engine = *m_context.rewrite,
                .instruction = said_text(),
                .languages = m_settings.languages,
                .selection = *m_selection,
                .desktop = *m_desktop,
                .typer = *m_typer,
                .cancelled = m_flags.capture.cancelled,
            };
            outcome = run_edit(job);
            if (!outcome) return outcome;
        }
        if (m_flags.enter_at_end.load() && !cancelled()) {
            if (Status pressed = press_enter(); !pressed) return std::unexpected(pressed.error());
        }
        return outcome;
    }

    Result<SessionOutcome> hand_on_action() {
        if (cancelled()) return NothingOutcome{};
        std::string text = said_text();
        std::optional<Notice> notice;
        if (m_cleanup != Cleanup::Plain && !text.empty() && m_context.rewrite) {
            auto cleaned = clean(text, false);
            if (!cleaned) return std::unexpected(cleaned.error());
            text = std::move(cleaned->text);
            notice = std::move(cleaned->notice);
        }
        if (cancelled()) return NothingOutcome{};
        if (silence_stopped()) return type_instead(text, std::move(notice));
        return ActionOutcome{m_job.action_index, std::move(text), std::move(notice)};
    }

    const SessionJob& m_job;
    const DictationContext& m_context;
    const Settings& m_settings;
    SessionFlags& m_flags;

    Cleanup m_cleanup = Cleanup::Plain;
    const PhraseTable* m_table = nullptr;
    // The desktop outlives the typer and the selection reader that use it.
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<Typer> m_typer;
    bool m_spreadsheet = false;
    std::unique_ptr<SelectionReader> m_selection;
    std::unique_ptr<DictationOutput> m_output;
    // The final texts of modes 2, 3, 5 and 6, as the provider gave them.
    std::string m_said;
    // The microphone's error that ended the listening, and what was handed
    // on before it is reported.
    std::optional<Error> m_capture_failure;
    std::optional<SessionOutcome> m_delivered;
};

}  // namespace

void session_log(const SessionJob& job, std::string_view line) {
    if (job.services && job.services->log)
        job.services->log(line);
    else
        log(line);
}

SessionEnd run_session(const SessionJob& job) {
    if (job.mode == DictationMode::Memo) return run_memo_session(job);
    SessionRun run(job);
    return run.run();
}

}  // namespace orlato

// The host's side of the control pipe: what it does with the requests that
// programs queued (start, stop, toggle), and the events it tells them about
// (the listening state, a capture's text, a saved memo, errors and the text
// typed while a dictation runs). The decisions stay on the host thread; the
// pipe's own thread only queues requests and delivers events, and none of
// the calls here waits for it.

#include <type_traits>
#include <utility>

#include "core/host/host.h"

namespace orlato {
namespace {

constexpr std::string_view k_busy = "Orlato is listening already";
constexpr std::string_view k_settings_open = "a hotkey is being set in Orlato's settings window";
constexpr std::string_view k_not_started_title = "Local API not started";
constexpr std::string_view k_not_started_text = "The local API could not be started.";

}  // namespace

void TranscriptQueue::add(PipeTranscriptEvent event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

std::vector<PipeTranscriptEvent> TranscriptQueue::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
}

void Host::start_pipe() {
    if (m_pipe || !m_services.pipe.start) return;
    auto started = m_services.pipe.start(coalesce(m_work, [this] { run_pipe_requests(); }));
    if (!started) {
        log("the local API did not start: " + started.error().text);
        return;
    }
    m_pipe = std::move(*started);
    // A host that is listening already (the pipe turned on mid-dictation)
    // greets new programs with the truth.
    if (m_listening) broadcast_state();
    install_transcript_feed();
}

void Host::stop_pipe() {
    if (!m_pipe) return;
    m_pipe->stop_pipe_server();
    m_pipe.reset();
    install_transcript_feed();
}

void Host::apply_pipe_settings(const Settings& before) {
    if (m_settings.api_enabled && !m_pipe) {
        start_pipe();
        if (!m_pipe)
            show({notice_kind(SettingsPage::Advanced), NoticeRepeat::Always, NoticeStyle::Warning,
                  std::string(k_not_started_title), std::string(k_not_started_text)});
    } else if (!m_settings.api_enabled && m_pipe) {
        stop_pipe();
    } else if (before.api_transcript != m_settings.api_transcript) {
        install_transcript_feed();
    }
}

void Host::run_pipe_requests() {
    // The message may stand for several requests, or for none left when an
    // earlier message took them already.
    if (!m_pipe) return;
    while (auto request = m_pipe->take_request()) run_pipe_request(*request);
}

void Host::run_pipe_request(const PipeRequest& request) {
    const bool running = m_press.kind() != PressKind::None;
    switch (request.command) {
        case PipeCommand::Stop:
            if (!running) return;
            m_press.clear();
            stop_request();
            return;
        case PipeCommand::Toggle:
            if (running) {
                m_press.clear();
                stop_request();
                return;
            }
            break;
        case PipeCommand::Start:
            if (running) {
                m_pipe->send_error(request.client, PipeErrorCode::Busy, std::string(k_busy), request.id);
                return;
            }
            break;
    }
    start_for_pipe(request);
}

void Host::start_for_pipe(const PipeRequest& request) {
    // The window would take the next key pressed for the hotkey it sets,
    // and a dictation's typing presses keys.
    if (m_services.pipe.capturing_hotkey && m_services.pipe.capturing_hotkey()) {
        m_pipe->send_error(request.client, PipeErrorCode::SettingsOpen, std::string(k_settings_open), request.id);
        return;
    }
    if (auto refusal = m_gate.check(m_settings, request.mode)) {
        m_press.clear();
        m_pipe->send_error(request.client, PipeErrorCode::NoModel, refusal->message, request.id);
        // The program that asked may not show the reason; the user sees it
        // either way, without the settings opening in their face.
        show({notice_kind(refusal->page), NoticeRepeat::Once, NoticeStyle::Warning,
              std::string(refusal_title(*refusal)), refusal->message});
        return;
    }
    m_press.latch();
    begin_dictation(request.mode, 0, std::nullopt, request);
}

void Host::broadcast(const PipeEvent& event) {
    if (m_pipe) m_pipe->broadcast(event);
}

void Host::broadcast_state() {
    PipeStateEvent state;
    state.listening = m_listening;
    if (m_listening) {
        state.mode = m_current_mode;
        if (m_current_request) state.id = m_current_request->id;
    }
    broadcast(state);
}

void Host::install_transcript_feed() {
    if (!m_pipe || !m_settings.api_transcript) {
        m_dictation.set_transcript_feed({});
        return;
    }
    if (!m_transcripts) m_transcripts = std::make_shared<TranscriptQueue>();
    // Each session keeps the feed it started with, so its text stays
    // labelled with its own number, mode and request even when it is still
    // typing while the next one runs. The typer reports only text it has
    // typed into the window, so every piece counts as settled.
    PipeTranscriptEvent label;
    label.mode = m_current_mode;
    label.session = m_sessions_started;
    label.final = true;
    if (m_current_request) label.id = m_current_request->id;
    // The feed outlives the host as the notify does; the work queue it posts
    // to runs nothing once the host has shut down.
    m_dictation.set_transcript_feed(
        [queue = m_transcripts, label, typed = coalesce(m_work, [this] { transcripts_typed(); })](std::string_view text) {
            PipeTranscriptEvent event = label;
            event.text = std::string(text);
            queue->add(std::move(event));
            typed();
        });
}

void Host::send_transcripts() {
    if (!m_transcripts) return;
    std::vector<PipeTranscriptEvent> typed = m_transcripts->take();
    if (!m_pipe || !m_settings.api_transcript) {
        m_transcript_rate.reset();
        return;
    }
    const auto now = m_services.runtime.clock();
    for (PipeTranscriptEvent& update : typed)
        for (const PipeTranscriptEvent& event : m_transcript_rate.offer(std::move(update), now)) broadcast(event);
    if (auto waiting = m_transcript_rate.due(now)) broadcast(*waiting);
}

void Host::report_to_pipe(const SessionOutcome& outcome) {
    if (!m_pipe) return;
    if (const auto* captured = std::get_if<CapturedOutcome>(&outcome)) {
        PipeDictationEvent event;
        event.text = captured->text.value_or("");
        if (captured->request) event.id = captured->request->id;
        broadcast(event);
    } else if (const auto* memo = std::get_if<MemoSavedOutcome>(&outcome)) {
        PipeMemoEvent event;
        event.path = memo->path;
        event.seconds = memo->seconds;
        if (memo->request) event.id = memo->request->id;
        broadcast(event);
    }
}

}  // namespace orlato

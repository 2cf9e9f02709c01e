#include "core/dictation/dictation_state.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/thread_name.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/sound_player.h"
#include "core/dictation/session.h"
#include "core/rewrite/local_rewriter.h"
#include "core/settings/speech_providers.h"
#include "core/stt/local/prompt_words.h"
#include "core/words/phrase_table.h"

namespace orlato {

struct DictationState::Session {
    std::shared_ptr<SessionFlags> flags;
    std::thread thread;

    bool ended() const { return flags->ended.load(); }
    void join() {
        if (thread.joinable()) thread.join();
    }
};

namespace {

// The settings a speech provider is built from; a change of any other
// setting keeps the provider (and its connection or loaded model).
bool same_provider_settings(const Settings& a, const Settings& b) {
    return a.provider == b.provider && a.model == b.model && a.languages == b.languages &&
           a.project_id == b.project_id && a.location == b.location && a.graphics_card == b.graphics_card;
}

bool same_rewrite_settings(const Settings& a, const Settings& b) {
    return a.text_model == b.text_model && a.graphics_card == b.graphics_card;
}

}  // namespace

DictationState::DictationState(DictationServices services) : m_services(std::move(services)) {}

DictationState::~DictationState() {
    cancel();
    if (m_current) m_current->join();
    for (const auto& session : m_finishing) session->join();
}

void DictationState::set_notify(std::function<void()> notify) {
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}

void DictationState::set_pause_enter(std::function<void(bool)> pause_enter) {
    std::lock_guard lock(m_mutex);
    m_pause_enter = std::move(pause_enter);
}

void DictationState::set_transcript_feed(std::function<void(std::string_view)> feed) {
    std::lock_guard lock(m_mutex);
    m_transcript = std::move(feed);
}

void DictationState::write_log(std::string_view line) const {
    if (m_services.log)
        m_services.log(line);
    else
        log(line);
}

void DictationState::apply_settings(const Settings& settings, bool force) {
    if (m_services.keeper) m_services.keeper->set_chosen(settings.microphone);
    set_prompt_words(settings.words);

    auto context = std::make_shared<DictationContext>();
    context->settings = settings;
    const DictationContext* old = m_context.get();
    // A rebuilt text engine may have to start its server again, so it is
    // only rebuilt when the settings it is made from changed.
    if (old && same_rewrite_settings(old->settings, settings)) {
        context->rewrite = old->rewrite;
    } else if (m_services.build_rewrite) {
        context->rewrite = m_services.build_rewrite(settings);
    }
    // A text model on this PC takes a while to load, so it is started as
    // soon as the settings make any dictation rewrite, and its server is
    // ended when they no longer rewrite with it.
    const bool in_use = rewriting_in_use(settings);
    if (in_use && context->rewrite) context->rewrite->prepare();
    if ((!in_use || uses_orlato_pro(settings)) && m_services.stop_local_text) m_services.stop_local_text();
    context->tables = build_phrase_tables(settings);
    // The provider is built ahead of the first dictation on "orlato-connect";
    // an unchanged one keeps its connection or its loaded model.
    if (old && !force && same_provider_settings(old->settings, settings)) {
        context->provider = old->provider;
    } else {
        context->provider = prepare_provider(settings, m_services.build_provider, m_services.log);
    }
    m_context = std::move(context);
}

void DictationState::start(DictationMode mode, int action_index, std::optional<PipeRequest> request) {
    reap_ended();
    if (m_current) {
        // The host starts only when it is not listening; a session that is
        // current and still running is one whose start raced with this one.
        if (!m_current->ended()) return;
        m_finishing.push_back(std::move(m_current));
        reap_ended();
    }
    if (!m_context) {
        write_log("could not start a session: the settings have not been applied");
        return;
    }
    const Settings& settings = m_context->settings;

    if (m_services.sounds) {
        if (settings.ready_sound)
            m_services.sounds->play(Sound::Ready);
        else if (settings.stop_sound)
            m_services.sounds->play(Sound::WarmUp);  // so that the stop sound plays at once
    }
    if (m_context->rewrite &&
        (mode == DictationMode::Command || mode_cleanup(settings, mode, action_index) != Cleanup::Plain))
        m_context->rewrite->prepare();

    auto flags = std::make_shared<SessionFlags>();
    flags->capture.stop_after_silence = settings.stop_after_silence;
    flags->capture.stop_sound = settings.stop_sound;
    flags->capture.sounds = m_services.sounds;
    flags->capture.key_held = m_key_held;

    SessionJob job;
    job.mode = mode;
    job.action_index = action_index;
    job.request = std::move(request);
    job.context = m_context;
    job.flags = flags;
    job.services = &m_services;
    {
        std::lock_guard lock(m_mutex);
        job.pause_enter = m_pause_enter;
        job.transcript = m_transcript;
    }

    auto session = std::make_shared<Session>();
    session->flags = flags;
    try {
        session->thread = std::thread([this, job = std::move(job)] { run_session_thread(job); });
    } catch (const std::system_error& error) {
        write_log(std::string("could not start a session: ") + error.what());
        return;
    }
    m_current = std::move(session);
}

void DictationState::run_session_thread(const SessionJob& job) {
    set_current_thread_name("orlato-dictation");
    SessionEnd end;
    try {
        end = run_session(job);
    } catch (const std::exception& error) {
        // Only the standard library throws (memory, threads); the host must
        // still learn that the session ended, or it would wait for ever.
        end.result = fail(std::string("the dictation stopped unexpectedly: ") + error.what());
    }
    deliver(job, std::move(end));
}

void DictationState::deliver(const SessionJob& job, SessionEnd end) {
    const bool cancelled = job.flags->capture.cancelled.load();
    std::optional<std::string> error_text;
    if (!end.result) error_text = end.result.error().full_text();
    if (error_text) write_log("session stopped: " + *error_text);

    std::function<void()> notify;
    {
        std::lock_guard lock(m_mutex);
        if (cancelled) {
            // A cancelled dictation reports nothing, but a pipe client that
            // asked for a capture still gets its answer.
            if (job.mode == DictationMode::Capture)
                m_outcomes.push_back(CapturedOutcome{std::nullopt, job.request});
        } else if (error_text) {
            if (end.delivered) m_outcomes.push_back(std::move(*end.delivered));
            m_errors.push_back(SessionError{*error_text,
                                            end.result.error().kind == ErrorKind::TranscriptionSetup,
                                            job.mode, job.request});
        } else if (!std::holds_alternative<NothingOutcome>(*end.result)) {
            m_outcomes.push_back(std::move(*end.result));
        }
        // The count is of dictations whose audio stayed on this PC.
        if (end.typed && !is_online(job.context->settings.provider)) ++m_local_dictations;
        notify = m_notify;
        job.flags->ended.store(true);
    }
    m_session_ended.notify_all();
    if (notify) notify();
}

void DictationState::reap_ended() {
    std::erase_if(m_finishing, [](const std::shared_ptr<Session>& session) {
        if (!session->ended()) return false;
        session->join();
        return true;
    });
}

void DictationState::finish() {
    reap_ended();
    if (!m_current) return;
    SessionFlags& flags = *m_current->flags;
    // A stream that reached the silence limit has asked for the stop itself
    // and played the stop sound already.
    const bool was_stopping = flags.capture.stop_requested.exchange(true);
    if (!was_stopping && !flags.ended.load() && flags.capture.stop_sound && m_services.sounds)
        m_services.sounds->play(Sound::Stop);
    m_finishing.push_back(std::move(m_current));
}

void DictationState::cancel() {
    if (m_current) m_current->flags->capture.cancelled.store(true);
    finish();
    for (const auto& session : m_finishing) {
        session->flags->capture.cancelled.store(true);
        session->flags->capture.stop_requested.store(true);
    }
}

void DictationState::set_key_held(bool held) {
    m_key_held = held;
    if (m_current) m_current->flags->capture.key_held.store(held);
}

void DictationState::request_enter() {
    if (m_current) m_current->flags->enter_at_end.store(true);
}

bool DictationState::is_running() const {
    return m_current != nullptr;
}

bool DictationState::has_ended() const {
    return m_current && m_current->ended();
}

bool DictationState::is_finishing() const {
    return std::any_of(m_finishing.begin(), m_finishing.end(),
                       [](const std::shared_ptr<Session>& session) { return !session->ended(); });
}

std::vector<SessionOutcome> DictationState::take_outcomes() {
    reap_ended();
    std::lock_guard lock(m_mutex);
    return std::exchange(m_outcomes, {});
}

std::vector<SessionError> DictationState::take_errors() {
    reap_ended();
    std::lock_guard lock(m_mutex);
    return std::exchange(m_errors, {});
}

std::uint32_t DictationState::local_dictations() const {
    std::lock_guard lock(m_mutex);
    return m_local_dictations;
}

std::shared_ptr<const CaptureSession> DictationState::current_levels() const {
    if (!m_current) return nullptr;
    return std::shared_ptr<const CaptureSession>(m_current->flags, &m_current->flags->capture);
}

bool DictationState::wait_all_ended(std::chrono::milliseconds limit) {
    std::vector<std::shared_ptr<Session>> sessions = m_finishing;
    if (m_current) sessions.push_back(m_current);
    {
        std::unique_lock lock(m_mutex);
        const bool all_ended = m_session_ended.wait_for(lock, limit, [&] {
            for (const auto& session : sessions) {
                if (!session->ended()) return false;
            }
            return true;
        });
        if (!all_ended) return false;
    }
    for (const auto& session : sessions) session->join();
    reap_ended();
    return true;
}

}  // namespace orlato

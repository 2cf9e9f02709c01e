// The host's dictations: a start the gate allows or refuses, the stop and
// the cancel, and what the sessions report when they change (their
// outcomes, errors and the actions' results).

#include <type_traits>
#include <utility>

#include "core/host/host.h"
#include "core/settings/speech_providers.h"

namespace orlato {

void Host::start_request(const HotkeyEntry& entry) {
    if (auto refusal = m_gate.check(m_settings, entry.mode)) {
        m_press.clear();
        broadcast(PipeErrorEvent{PipeErrorCode::NoModel, refusal->message, std::nullopt});
        refuse(*refusal);
        return;
    }
    std::optional<std::uint16_t> key;
    if (entry.hotkey) key = entry.hotkey->key;
    begin_dictation(entry.mode, entry.action_index, key, std::nullopt);
}

void Host::begin_dictation(DictationMode mode, int action_index, std::optional<std::uint16_t> key,
                           std::optional<PipeRequest> request) {
    m_current_mode = mode;
    m_current_request = request;
    if (!m_desktop && !m_desktop_failed && m_services.devices.open_desktop) {
        auto desktop = m_services.devices.open_desktop();
        if (desktop) {
            m_desktop = std::move(*desktop);
        } else {
            // Without a desktop the target window is unknown, so Escape and
            // Enter work wherever the focus is.
            m_desktop_failed = true;
            log(wrap(desktop.error(), "opening the desktop for the host").text);
        }
    }
    m_target = m_desktop ? m_desktop->foreground_window() : k_no_window;
    // Asked once: a quick tap may be over by the time its press is read.
    // Its release event follows either way.
    m_dictation.set_key_held(key && m_platform.hotkeys().is_key_down(*key));
    ++m_sessions_started;
    install_transcript_feed();
    m_dictation.start(mode, action_index, std::move(request));
    m_indicators.start(mode, m_dictation.input_level());
    set_listening(true);
    update_temporary_hotkeys();
}

void Host::refuse(const Refusal& refusal) {
    NoticeRequest notice{notice_kind(refusal.page), NoticeRepeat::Once, NoticeStyle::Warning,
                         std::string(refusal_title(refusal)), refusal.message};
    // Until there is a settings window, the page is settings.ini itself; it
    // is opened with the notice, and a repeat within the minute opens
    // neither.
    if (m_notices.show(notice) != NoticeOutcome::NotAgainSoSoon) m_services.shell.open_settings_page(refusal.page);
}

void Host::stop_request() {
    m_dictation.finish();
    // The pill sweeps until the dictation has typed its last words.
    if (m_listening) m_indicators.finish();
    set_listening(false);
    if (!m_dictation.is_running() && !m_dictation.is_finishing()) dictation_changes();
    update_temporary_hotkeys();
}

void Host::cancel_dictation() {
    m_dictation.cancel();
    m_press.clear();
    m_indicators.fade_all();
    set_listening(false);
    if (!m_dictation.is_running() && !m_dictation.is_finishing()) dictation_changes();
    update_temporary_hotkeys();
}

void Host::dictation_changes() {
    bool ended_current = false;
    if (m_dictation.has_ended()) {
        // The ended session leaves the current slot, so the next start is a
        // new dictation.
        ended_current = m_listening;
        m_dictation.finish();
        if (m_listening) m_indicators.finish();
        set_listening(false);
        m_press.clear();
    }
    // Text typed after the listening ended (without live typing, all of it)
    // goes out before the results that end the dictation for the clients.
    send_transcripts();
    for (const SessionOutcome& outcome : m_dictation.take_outcomes()) act_on(outcome);
    for (const SessionError& error : m_dictation.take_errors()) act_on(error, ended_current);
    // The pill sweeps while a dictation still types its last words and
    // goes once nothing is finishing any more.
    if (!m_listening && !m_dictation.is_running() && !m_dictation.is_finishing()) m_indicators.fade_all();
    update_tray();
    update_temporary_hotkeys();
}

void Host::act_on(const SessionOutcome& outcome) {
    report_to_pipe(outcome);
    std::visit(
        [this](const auto& result) {
            using Kind = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<Kind, SearchOutcome>) {
                if (auto notice = m_services.search.open_search(m_settings, result.text))
                    show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Always, NoticeStyle::Warning,
                          notice->title, notice->message});
            } else if constexpr (std::is_same_v<Kind, MemoSavedOutcome>) {
                show({k_notice_memo_folder, NoticeRepeat::Always, NoticeStyle::Information,
                      std::string(k_memo_saved_title), memo_saved_text(result)});
            } else if constexpr (std::is_same_v<Kind, ActionOutcome>) {
                if (result.notice)
                    show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Once, NoticeStyle::Warning,
                          result.notice->title, result.notice->message});
                const auto index = static_cast<std::size_t>(result.index);
                if (index >= m_settings.actions.size()) return;
                if (auto notice = m_services.search.start_action(m_settings.actions[index], result.text, m_actions))
                    show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Always, NoticeStyle::Warning,
                          notice->title, notice->message});
            } else if constexpr (std::is_same_v<Kind, Notice>) {
                show(outcome_notice(result));
            }
            // A capture's text is only for the pipe's clients.
        },
        outcome);
}

void Host::act_on(const SessionError& error, bool ended_current) {
    broadcast(PipeErrorEvent{PipeErrorCode::SessionFailed, error.message,
                             error.request ? error.request->id : std::nullopt});
    const SettingsPage provider_page = speech_provider(m_settings.provider).setup_page;
    if (!error.setup) {
        show(session_error_notice(error, ended_current, provider_page));
        return;
    }
    // The user has to change a setting: shown as a refused start is.
    m_gate.clear_marks();
    refuse(Refusal{error.message, setup_error_page(error, provider_page), false});
}

void Host::drain_action_results() {
    for (const ActionResult& result : m_actions.take()) {
        if (auto notice = report_real_run(result))
            show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Always, NoticeStyle::Warning, notice->title,
                  notice->message});
    }
}

}  // namespace orlato

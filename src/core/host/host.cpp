#include "core/host/host.h"

#include <type_traits>
#include <utility>

#include "base/log.h"
#include "core/host/tray_menu.h"
#include "core/settings/speech_providers.h"
#include "platform/files.h"

namespace orlato {
namespace {

// About 30 ticks a second (1000 / 33). It paces the indicator's level and also bounds how late the
// release of a held key is noticed.
constexpr std::chrono::milliseconds k_listening_tick{33};
constexpr std::string_view k_state_idle = "idle";
constexpr std::string_view k_state_listening = "listening";

// Shared by update_temporary_hotkeys and finish_with_enter, so that the modes in which Enter is
// wanted and those in which it is acted on stay the same.
bool types_text(DictationMode mode) {
    return mode == DictationMode::Type || mode == DictationMode::TypeEnter || mode == DictationMode::Command;
}

}  // namespace

Host::Host(const Settings& settings, HostServices& services, StartMode mode)
    : m_services(services),
      m_platform(*services.platform),
      m_dictation(*services.dictation),
      m_settings(settings),
      m_mode(mode),
      m_temporary(services.platform->hotkeys(), [this](std::string_view line) { log(line); }),
      m_notices(services.platform->tray(), services.separate_copy, services.clock,
                [this](std::string_view line) { log(line); }),
      m_gate(services.gate),
      m_updates({services.platform, services.fetch_update, services.separate_copy,
                 [this](NoticeRequest notice) { show(std::move(notice)); },
                 [this](std::string_view line) { log(line); }}) {}

Host::~Host() = default;

// The fallback call is qualified because a plain log(line) in here would find this member and call
// itself without end.
void Host::log(std::string_view line) const {
    if (m_services.log)
        m_services.log(line);
    else
        orlato::log(line);
}

void Host::show(NoticeRequest notice) {
    m_notices.show(notice);
}

Status Host::start_up() {
    Tray& tray = m_platform.tray();
    tray.set_menu_source([this] { return menu(); });
    auto presence = tray.add(TrayImage::Idle, tray_tooltip(m_settings, m_services.speech_models));
    if (!presence) return std::unexpected(wrap(presence.error(), "adding the tray icon"));
    if (*presence == TrayPresence::NoTrayHost) {
        log("this desktop shows no tray icons; Orlato runs without one");
        show({k_notice_does_nothing, NoticeRepeat::Always, NoticeStyle::Information, "Orlato is running",
              "This desktop shows no tray icon for Orlato. Start orlato again to open its settings."});
    }

    // The sessions' threads reach the host only through its loop. A session
    // keeps its callbacks until it ends, which may be after the host (the
    // platform outlives both), so they hold the platform, not the host.
    HostPlatform& platform = m_platform;
    m_dictation.set_notify([&platform] { platform.post(HostMessage::SessionChanged); });
    m_dictation.set_pause_enter([&platform](bool pause) { platform.send_pause_enter(pause); });
    m_actions.set_notify([&platform] { platform.post(HostMessage::ActionResults); });

    if (m_settings.api_enabled) start_pipe();

    m_indicators.create(m_platform.indicator_desktop(), [this](std::string_view line) { log(line); });
    register_hotkeys();
    report_settings(m_services.settings_report);
    if (!m_services.settings_file_exists && m_services.save_settings) {
        if (auto saved = m_services.save_settings(m_settings); !saved) log(saved.error().full_text());
    }
    watch_settings_file();
    start_installs();

    if (m_mode != StartMode::Background) {
        if (m_settings.model.empty())
            m_services.open_settings_page(m_settings.first_run ? SettingsPage::Welcome : SettingsPage::Models);
        else
            m_services.open_settings_page(SettingsPage::Settings);
    }
    m_updates.start_up(m_settings);
    write_state_file(k_state_idle);
    return {};
}

void Host::shut_down() {
    if (std::exchange(m_shut_down, true)) return;
    write_state_file(k_state_idle);
    unregister_hotkeys();
    m_temporary.set_escape_wanted(false);
    m_temporary.set_enter_wanted(false);
    m_watch.reset();
    m_installs.reset();
    stop_pipe();
    m_indicators.destroy();
    // Sessions still typing post to a loop that no longer runs.
    m_dictation.set_notify({});
    m_dictation.set_pause_enter({});
    m_dictation.set_transcript_feed({});
    m_platform.tray().remove();
    m_platform.kill_timer(HostTimer::Listening);
    m_platform.kill_timer(HostTimer::WindowProcess);
    m_platform.kill_timer(HostTimer::UpdateCheck);
    m_updates.shut_down();
}

void Host::on_message(HostMessage message) {
    switch (message) {
        case HostMessage::SessionChanged: dictation_changes(); break;
        case HostMessage::ShowWindow: open_settings(); break;
        case HostMessage::Quit: m_platform.quit(); break;
        case HostMessage::DevicesChanged: m_dictation.apply_settings(m_settings, true); break;
        case HostMessage::ActionResults: drain_action_results(); break;
        case HostMessage::SettingsFileChanged: settings_file_changed(); break;
        case HostMessage::ApiRequests: run_pipe_requests(); break;
        case HostMessage::UpdateChecked: m_updates.on_checked(); break;
        case HostMessage::ModelReady: model_ready(); break;
        default:
            // The window and the account are not part of this build;
            // nothing posts them.
            break;
    }
}

void Host::on_message_during_menu(HostMessage message) {
    // The message is only marked here; show_menu posts it again after the menu closes. Several of
    // one kind shrink to one, which loses nothing for results because their handlers take
    // everything that is waiting.
    m_pending.mark(message);
}

void Host::on_timer(HostTimer timer) {
    if (timer == HostTimer::UpdateCheck) m_updates.start_check(UpdateAsker::Automatic);
    if (timer != HostTimer::Listening) return;
    send_transcripts();
    if (m_dictation.has_ended()) {
        dictation_changes();
        return;
    }
    if (m_listening) m_indicators.tick(m_dictation.input_level());
    update_temporary_hotkeys();
}

void Host::on_hotkey(int id) {
    // Escape and Enter have fixed ids of their own; any other id is looked up in the settings.
    if (id == k_hotkey_id_escape) {
        cancel_dictation();
    } else if (id == k_hotkey_id_enter) {
        finish_with_enter();
    } else {
        on_user_hotkey(id);
    }
}

void Host::on_hotkey_release(int id) {
    // Escape and Enter act on their press; only a user hotkey's release ends
    // a hold.
    const auto entry = find_hotkey_entry(m_settings, id);
    if (!entry || !entry->hotkey) return;
    switch (m_press.release(entry->hotkey->key, m_services.clock())) {
        case ReleaseStep::Latch: m_dictation.set_key_held(false); break;
        case ReleaseStep::Stop: stop_request(); break;
        case ReleaseStep::Nothing: break;
    }
}

void Host::on_pause_enter(bool pause) {
    m_temporary.set_enter_paused(pause);
}

// --- hotkeys

void Host::register_hotkeys() {
    // The host's own keys are released first, or a key that stays the same would be registered
    // twice.
    unregister_hotkeys();
    // One refused key does not stop the others. They are gathered so that the user gets one notice
    // for all of them, and m_registered holds just the accepted ids for the later release.
    std::vector<Hotkey> refused;
    for (const HotkeyEntry& entry : hotkey_entries(m_settings)) {
        if (!entry.hotkey) continue;
        if (m_platform.hotkeys().register_hotkey(entry.id, *entry.hotkey))
            m_registered.push_back(entry.id);
        else
            refused.push_back(*entry.hotkey);
    }
    if (refused.empty()) return;
    log(hotkey_refused_log_line(refused));
    show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Always, NoticeStyle::Warning,
          std::string(k_hotkey_unavailable_title), hotkey_unavailable_text(refused)});
}

void Host::unregister_hotkeys() {
    for (int id : m_registered) m_platform.hotkeys().unregister_hotkey(id);
    m_registered.clear();
}

bool Host::in_front() {
    // With no window to compare against, or when the setting does not ask for it, the answer is
    // yes, so that Escape and Enter are not withheld.
    if (!m_settings.keep_window || m_target == k_no_window || !m_desktop) return true;
    const WindowHandle front = m_desktop->foreground_window();
    // The focus may be on a window that belongs to the target, so its root counts as a match too.
    return front == m_target || m_desktop->root_window(front) == m_target;
}

void Host::update_temporary_hotkeys() {
    TemporaryFacts facts;
    facts.finishing = m_dictation.is_finishing();
    // A dictation that no longer listens but still types its last words counts as active, while
    // listening_for_text is already false for it.
    facts.dictation_active = m_dictation.is_running() || facts.finishing;
    facts.listening_for_text = m_listening && types_text(m_current_mode);
    facts.in_front = in_front();
    m_temporary.update(facts);
}

void Host::on_user_hotkey(int id) {
    const auto entry = find_hotkey_entry(m_settings, id);
    // The entry comes from the settings now in force, so an id that has lost its entry or its key
    // is ignored.
    if (!entry || !entry->hotkey) return;
    switch (m_press.press(entry->hotkey->key, m_services.clock())) {
        case PressStep::Start: start_request(*entry); break;
        case PressStep::Stop: stop_request(); break;
        case PressStep::Ignore: break;
    }
}

// --- dictations

void Host::start_request(const HotkeyEntry& entry) {
    // press() has already recorded this key as a start. Without the clear, the next press would be
    // judged against a dictation that never began.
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

// Does not ask the gate; start_request does that before calling. The held key, the transcript feed
// and the target are all set before the session starts, so that its first words find them in
// place.
void Host::begin_dictation(DictationMode mode, int action_index, std::optional<std::uint16_t> key,
                           std::optional<PipeRequest> request) {
    m_current_mode = mode;
    // Copied here because the request itself is moved into the session further down.
    m_current_request = request;
    // The desktop is opened at the first dictation and kept. After a failure m_desktop_failed
    // stops later starts from trying, and logging, again.
    if (!m_desktop && !m_desktop_failed && m_services.open_desktop) {
        auto desktop = m_services.open_desktop();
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
    if (m_notices.show(notice) != NoticeOutcome::NotAgainSoSoon) m_services.open_settings_page(refusal.page);
}

void Host::stop_request() {
    m_dictation.finish();
    // The pill sweeps until the dictation has typed its last words.
    if (m_listening) m_indicators.finish();
    // Must follow the test of m_listening above; cleared first, the pill would never be told to
    // finish.
    set_listening(false);
    // If nothing is left running or finishing, the results are handled now and not on a later
    // message.
    if (!m_dictation.is_running() && !m_dictation.is_finishing()) dictation_changes();
    update_temporary_hotkeys();
}

void Host::cancel_dictation() {
    m_dictation.cancel();
    // Forgets the key's state, so its next press starts a new dictation instead of stopping this
    // one.
    m_press.clear();
    m_indicators.fade_all();
    set_listening(false);
    if (!m_dictation.is_running() && !m_dictation.is_finishing()) dictation_changes();
    update_temporary_hotkeys();
}

void Host::finish_with_enter() {
    // An Enter that arrives after the listening ended, or in a mode that types no text, is
    // dropped.
    if (!m_listening || !types_text(m_current_mode)) return;
    m_temporary.set_enter_finished();
    // Requested before stop_request, which finishes the session the Enter belongs to.
    m_dictation.request_enter();
    m_press.clear();
    stop_request();
}

// Reached from a posted message, a tick, a stop or a cancel, so it may run with nothing new to
// handle. The take calls hand over what is waiting, which lets several notifications be met by one
// pass.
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
    // ended_current is true when the session ended while the host was still listening. After a
    // stop or a cancel m_listening is already false, so an error from the last words is told apart
    // from one that cut the dictation short.
    for (const SessionError& error : m_dictation.take_errors()) act_on(error, ended_current);
    // The pill sweeps while a dictation still types its last words and
    // goes once nothing is finishing any more.
    if (!m_listening && !m_dictation.is_running() && !m_dictation.is_finishing()) m_indicators.fade_all();
    update_tray();
    update_temporary_hotkeys();
}

void Host::act_on(const SessionOutcome& outcome) {
    // Comes first because a branch below may return early, and the pipe has to hear of the outcome
    // in any case.
    report_to_pipe(outcome);
    std::visit(
        [this](const auto& result) {
            using Kind = std::decay_t<decltype(result)>;
            // The branch is picked at compile time by the outcome's type. A type without a branch
            // compiles and does nothing here, so a new kind of outcome has to be added by hand.
            if constexpr (std::is_same_v<Kind, SearchOutcome>) {
                if (auto notice = m_services.open_search(m_settings, result.text))
                    show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Always, NoticeStyle::Warning,
                          notice->title, notice->message});
            } else if constexpr (std::is_same_v<Kind, MemoSavedOutcome>) {
                show({k_notice_memo_folder, NoticeRepeat::Always, NoticeStyle::Information,
                      std::string(k_memo_saved_title), memo_saved_text(result)});
            } else if constexpr (std::is_same_v<Kind, ActionOutcome>) {
                // A notice does not stop the action; it is still started below.
                if (result.notice)
                    show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Once, NoticeStyle::Warning,
                          result.notice->title, result.notice->message});
                // A negative index turns into a huge unsigned number, so the one comparison below
                // rejects it as well as an index past the end: with 3 actions, both -1 and 3 are
                // left out.
                const auto index = static_cast<std::size_t>(result.index);
                if (index >= m_settings.actions.size()) return;
                if (auto notice = m_services.start_action(m_settings.actions[index], result.text, m_actions))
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
    // One message can stand for several finished actions, so the whole queue is taken. A result
    // without a notice passes silently.
    for (const ActionResult& result : m_actions.take()) {
        if (auto notice = report_real_run(result))
            show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Always, NoticeStyle::Warning, notice->title,
                  notice->message});
    }
}

void Host::set_listening(bool on) {
    // Only a real change touches the timer, the state file and the pipe. When stop_request has
    // switched the listening off and dictation_changes does so again, clients still get one state
    // event. The tray is refreshed either way.
    if (on != m_listening) {
        m_listening = on;
        if (on)
            m_platform.set_timer(HostTimer::Listening, k_listening_tick);
        else
            m_platform.kill_timer(HostTimer::Listening);
        write_state_file(on ? k_state_listening : k_state_idle);
        broadcast_state();
    }
    update_tray();
}

void Host::write_state_file(std::string_view state) {
    // Other programs only watch this file; a failure to write it changes
    // nothing for the user, so it is not even logged.
    if (m_services.settings_folder) (void)replace_file_contents(*m_services.settings_folder / "state", state);
}

void Host::update_tray() {
    const TrayImage image = m_listening ? TrayImage::Listening : TrayImage::Idle;
    // The tooltip is built anew from the current settings, so a changed model shows up as well. A
    // failure is logged and the dictation goes on.
    if (auto updated = m_platform.tray().update(image, tray_tooltip(m_settings, m_services.speech_models)); !updated)
        log("updating the tray icon failed: " + updated.error().text);
}

}  // namespace orlato

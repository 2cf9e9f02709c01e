// The host's loop: what the platform delivers (messages, timers, hotkeys,
// the tray), the start-up and the shut-down. What the host does for each
// lives beside it by concern: the hotkeys (host_hotkeys.cpp), the
// dictations (host_dictations.cpp), the settings and the menu
// (host_commands.cpp), the pipe, the installs, the updates and the end.

#include "core/host/host.h"

#include <utility>

#include "base/log.h"
#include "core/host/tray_menu.h"
#include "platform/files.h"

namespace orlato {
namespace {

// The listening tick exists for what has to happen periodically while a
// dictation listens: the pill's level bars want a frame every 33 ms; without
// a pill, the only thing left to watch is whether the target window is still
// in front (for Escape and Enter), and that is worth a look every 100 ms.
// Everything else (typed text, the end of a dictation, the state changes
// that move the temporary hotkeys) arrives as an event.
constexpr std::chrono::milliseconds k_listening_tick{33};
constexpr std::chrono::milliseconds k_front_watch_period{100};
constexpr std::string_view k_state_idle = "idle";
constexpr std::string_view k_state_listening = "listening";

}  // namespace

Host::Host(const Settings& settings, HostServices& services, StartMode mode)
    : m_services(services),
      m_platform(*services.platform),
      m_dictation(*services.dictation),
      m_settings(settings),
      m_mode(mode),
      m_work(std::make_shared<HostWork>([&platform = *services.platform] { platform.post(HostMessage::Work); })),
      m_temporary(services.platform->hotkeys(), [this](std::string_view line) { log(line); }),
      m_notices(services.platform->tray(), services.instance.separate_copy, services.runtime.clock,
                [this](std::string_view line) { log(line); }),
      m_gate(services.models.gate),
      m_updates({services.platform, m_work, services.updates.fetch, services.instance.separate_copy,
                 [this](NoticeRequest notice) { show(std::move(notice)); },
                 [this](std::string_view line) { log(line); }}) {}

Host::~Host() {
    // Without a shut-down (a start-up that failed) workers may still post.
    m_work->close();
}

void Host::log(std::string_view line) const {
    if (m_services.runtime.log)
        m_services.runtime.log(line);
    else
        orlato::log(line);
}

void Host::show(NoticeRequest notice) {
    m_notices.show(notice);
}

Status Host::start_up() {
    Tray& tray = m_platform.tray();
    tray.set_menu_source([this] { return menu(); });
    auto presence = tray.add(TrayImage::Idle, tray_tooltip(m_settings, m_services.models.speech_models));
    if (!presence) return std::unexpected(wrap(presence.error(), "adding the tray icon"));
    if (*presence == TrayPresence::NoTrayHost) {
        log("this desktop shows no tray icons; Orlato runs without one");
        show({k_notice_does_nothing, NoticeRepeat::Always, NoticeStyle::Information, "Orlato is running",
              "This desktop shows no tray icon for Orlato. Start orlato again to open its settings."});
    }

    // The sessions' threads reach the host only through its loop. A session
    // keeps its callbacks until it ends, which may be after the host (the
    // platform outlives both), so they hold the work queue and the platform,
    // not the host; the queue drops what they post after the shut-down.
    HostPlatform& platform = m_platform;
    m_dictation.set_notify(coalesce(m_work, [this] { dictation_changes(); }));
    m_dictation.set_pause_enter([&platform](bool pause) { platform.send_pause_enter(pause); });
    m_actions.set_notify(coalesce(m_work, [this] { drain_action_results(); }));

    if (m_settings.api_enabled) start_pipe();

    m_indicators.create(m_platform.indicator_desktop(), [this](std::string_view line) { log(line); });
    register_hotkeys();
    report_settings(m_services.settings_file.report);
    if (!m_services.settings_file.exists && m_services.settings_file.save) {
        if (auto saved = m_services.settings_file.save(m_settings); !saved) log(saved.error().full_text());
    }
    watch_settings_file();
    start_installs();

    if (m_mode != StartMode::Background) {
        if (m_settings.model.empty())
            m_services.shell.open_settings_page(m_settings.first_run ? SettingsPage::Welcome : SettingsPage::Models);
        else
            m_services.shell.open_settings_page(SettingsPage::Settings);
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
    m_tick_period.reset();
    m_platform.kill_timer(HostTimer::WindowProcess);
    m_platform.kill_timer(HostTimer::UpdateCheck);
    m_updates.shut_down();
    // The loop no longer runs and the host's own threads are joined: what
    // workers posted, and post from now on, is dropped unrun.
    m_work->close();
}

void Host::on_message(HostMessage message) {
    switch (message) {
        case HostMessage::Work: m_work->run(); break;
        case HostMessage::ShowWindow: open_settings(); break;
        case HostMessage::Quit: m_platform.quit(); break;
        default:
            // The settings window is not part of this build; nothing posts
            // its commands.
            break;
    }
}

void Host::on_message_during_menu(HostMessage message) {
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
    // The other facts of the temporary hotkeys change only with events, each
    // of which updates them; the window in front has no event to tell.
    if (m_services.runtime.clock() - m_front_checked >= k_front_watch_period) update_temporary_hotkeys();
    pace_listening_tick();
}

void Host::transcripts_typed() {
    send_transcripts();
    pace_listening_tick();
}

void Host::on_hotkey(int id) {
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
    switch (m_press.release(entry->hotkey->key, m_services.runtime.clock())) {
        case ReleaseStep::Latch: m_dictation.set_key_held(false); break;
        case ReleaseStep::Stop: stop_request(); break;
        case ReleaseStep::Nothing: break;
    }
}

void Host::on_pause_enter(bool pause) {
    m_temporary.set_enter_paused(pause);
}

void Host::set_listening(bool on) {
    if (on != m_listening) {
        m_listening = on;
        pace_listening_tick();
        write_state_file(on ? k_state_listening : k_state_idle);
        broadcast_state();
    }
    update_tray();
}

std::optional<std::chrono::milliseconds> Host::listening_tick_period() const {
    if (!m_listening) return std::nullopt;
    if (m_indicators.animating() || m_transcript_rate.waiting()) return k_listening_tick;
    if (m_settings.keep_window && m_target != k_no_window && m_desktop) return k_front_watch_period;
    // in_front() answers yes without asking anything: nothing to watch.
    return std::nullopt;
}

void Host::pace_listening_tick() {
    const auto period = listening_tick_period();
    if (period == m_tick_period) return;
    m_tick_period = period;
    if (period)
        m_platform.set_timer(HostTimer::Listening, *period);
    else
        m_platform.kill_timer(HostTimer::Listening);
}

void Host::write_state_file(std::string_view state) {
    // Other programs only watch this file; a failure to write it changes
    // nothing for the user, so it is not even logged.
    if (m_services.settings_file.folder) (void)replace_file_contents(*m_services.settings_file.folder / "state", state);
}

void Host::update_tray() {
    const TrayImage image = m_listening ? TrayImage::Listening : TrayImage::Idle;
    if (auto updated = m_platform.tray().update(image, tray_tooltip(m_settings, m_services.models.speech_models)); !updated)
        log("updating the tray icon failed: " + updated.error().text);
}

}  // namespace orlato

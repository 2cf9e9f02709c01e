#pragma once
// The host: the long-running part of the program that owns the hotkeys, the
// tray icon and its notices, and starts, stops and cancels dictations for
// the user. It is the HostHandler of the platform's loop; everything it keeps
// (the press state, the listening flag, the target window, the registered
// ids, the notice memory, the gate's marks) belongs to the host thread.
//
// Host thread only: construct it, call start_up, run the platform's loop
// with it, then call shut_down, all on the same thread. Workers reach it
// only through its work queue (host_work.h), which HostMessage::Work drains.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/download/installs.h"
#include "core/host/host_messages.h"
#include "core/host/host_indicators.h"
#include "core/host/host_pipe.h"
#include "core/host/host_services.h"
#include "core/host/host_updates.h"
#include "core/host/host_work.h"
#include "core/host/hotkey_press.h"
#include "core/host/hotkey_roles.h"
#include "core/host/notices.h"
#include "core/host/start_gate.h"
#include "core/pipe/pipe_server.h"
#include "platform/desktop.h"

namespace orlato {

// How long the host's end waits for dictations still under way: first to
// type what was said, then, once cancelled, to let go of the microphone
// and the typing.
struct EndLimits {
    std::chrono::milliseconds finish;
    std::chrono::milliseconds cancelled;
};
// After "Quit" the user waits for the words in front of the screen.
inline constexpr EndLimits k_quit_end_limits{std::chrono::seconds(10), std::chrono::milliseconds(500)};
// A kill or a logout gives the program little time; all of the end stays
// within 2 s, and the rest of it (the engines, the desktop) takes the
// remaining part.
inline constexpr EndLimits k_end_request_limits{std::chrono::milliseconds(1000), std::chrono::milliseconds(400)};

// The log line for the system's request.
std::string end_request_log_line(EndRequest request);

class Host final : public HostHandler {
public:
    Host(const Settings& settings, HostServices& services, StartMode mode);
    ~Host() override;

    // The start-up after the single-instance claim: the tray icon, the
    // dictation's callbacks, the hotkeys, the settings file and its watch,
    // the settings page of the start mode, and the state file. Fails only
    // when no tray icon can be shown at all.
    Status start_up();
    // Leaves the system as it was: the state file says idle, the hotkeys
    // are released (user keys, Escape, Enter), the icon removed and the
    // timer stopped. Only the first call does anything.
    void shut_down();
    // After shut_down: a dictation still under way stops listening and is
    // given the time of the end's kind to type what was said (10 s after
    // "Quit", 1 s when the system asks the program to end); what is still
    // running then is cancelled, with a log line (host_ending.cpp). Only the
    // first call does anything.
    void end_dictations();

    void on_message(HostMessage message) override;
    void on_message_during_menu(HostMessage message) override;
    void on_timer(HostTimer timer) override;
    void on_hotkey(int id) override;
    void on_hotkey_release(int id) override;
    void on_pause_enter(bool pause) override;
    void on_tray(const TrayAction& action) override;
    // A kill, Ctrl+C, a logout: the whole of "Quit", done before it returns.
    void on_end_request(EndRequest request) override;
    // An install ended (the install threads post it): a model may be ready
    // and, with none chosen yet, becomes the choice (host_installs.cpp).
    void model_ready();
    // A session typed text for the pipe's transcripts (queued as work by the
    // transcript feed): it goes out now.
    void transcripts_typed();

    // For tests: what the host holds.
    const Settings& settings() const { return m_settings; }
    bool listening() const { return m_listening; }
    bool pipe_running() const { return m_pipe != nullptr; }
    PressKind press() const { return m_press.kind(); }
    const HostIndicators& indicators() const { return m_indicators; }
    const HostUpdateState& updates() const { return m_updates.state(); }
    InstallThreads* installs() { return m_installs.get(); }
    Menu menu();

private:
    void log(std::string_view line) const;
    void show(NoticeRequest notice);

    // Hotkeys (host_hotkeys.cpp).
    void register_hotkeys();
    void unregister_hotkeys();
    void update_temporary_hotkeys();
    bool in_front();
    void on_user_hotkey(int id);

    // Dictations (host_dictations.cpp).
    void start_request(const HotkeyEntry& entry);
    void begin_dictation(DictationMode mode, int action_index, std::optional<std::uint16_t> key,
                         std::optional<PipeRequest> request);
    void refuse(const Refusal& refusal);
    void stop_request();
    void cancel_dictation();
    void finish_with_enter();
    void dictation_changes();
    void act_on(const SessionOutcome& outcome);
    void act_on(const SessionError& error, bool ended_current);
    void drain_action_results();

    // The listening timer, the state file and the icon (host.cpp).
    void set_listening(bool on);
    // What the listening tick has to do decides how often it runs, if at
    // all: nothing while not listening.
    std::optional<std::chrono::milliseconds> listening_tick_period() const;
    void pace_listening_tick();
    void write_state_file(std::string_view state);
    void update_tray();

    // The control pipe (host_pipe.cpp).
    void start_pipe();
    void stop_pipe();
    void apply_pipe_settings(const Settings& before);
    void run_pipe_requests();
    void run_pipe_request(const PipeRequest& request);
    void start_for_pipe(const PipeRequest& request);
    void broadcast(const PipeEvent& event);
    void broadcast_state();
    void install_transcript_feed();
    void send_transcripts();
    void report_to_pipe(const SessionOutcome& outcome);

    // Installs: the engine at start-up, a finished model (host_installs.cpp).
    void start_installs();

    // Settings, the menu and its commands (host_commands.cpp).
    void open_settings();
    void notice_clicked();
    void open_memo_folder();
    void show_menu();
    void run_menu_command(int id);
    void commit_settings(Settings changed);
    void apply_changed_settings(const Settings& before);
    void settings_file_changed();
    void report_settings(const SettingsReport& report);
    void watch_settings_file();

    HostServices& m_services;
    HostPlatform& m_platform;
    DictationControl& m_dictation;
    Settings m_settings;
    StartMode m_mode;
    bool m_shut_down = false;
    bool m_dictations_ended = false;
    // How long the end waits for dictations; shorter when the system asks.
    EndLimits m_end_limits = k_quit_end_limits;
    // What workers finished, run on HostMessage::Work; closed at the
    // shut-down, so nothing posted later runs.
    std::shared_ptr<HostWork> m_work;

    PendingMessages m_pending;
    PressState m_press;
    TemporaryHotkeys m_temporary;
    NoticeBoard m_notices;
    StartGate m_gate;
    ActionResults m_actions;
    HostIndicators m_indicators;
    std::vector<int> m_registered;

    bool m_listening = false;
    // The listening timer's period as set, none while it does not run.
    std::optional<std::chrono::milliseconds> m_tick_period;
    // When the temporary hotkeys last asked which window is in front.
    HostClock::time_point m_front_checked{};
    DictationMode m_current_mode = DictationMode::Type;
    // The pipe request that started the current dictation, if one did.
    std::optional<PipeRequest> m_current_request;
    std::unique_ptr<PipeServer> m_pipe;
    // Text the sessions typed, waiting for the host thread to pass it to the
    // pipe.
    std::shared_ptr<TranscriptQueue> m_transcripts;
    TranscriptRate m_transcript_rate;
    // Numbers the dictations for the transcript events.
    std::uint64_t m_sessions_started = 0;
    WindowHandle m_target = k_no_window;
    std::unique_ptr<Desktop> m_desktop;
    bool m_desktop_failed = false;
    std::unique_ptr<FileWatch> m_watch;
    // The version of settings.ini whose problems were reported last.
    std::optional<std::uint64_t> m_reported_settings;
    // The devices the last menu listed, for its Microphone commands.
    std::vector<Microphone> m_menu_microphones;
    // The model and engine installs; their threads post model_ready.
    std::unique_ptr<InstallThreads> m_installs;
    // Declared last: its thread is joined before the rest goes.
    HostUpdates m_updates;
};

}  // namespace orlato

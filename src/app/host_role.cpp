#include "app/host_role.h"

#include <system_error>
#include <thread>

#include "app/desktop_session_choice.h"
#include "app/system_services.h"
#include "base/log.h"
#include "base/path_text.h"
#include "core/audio/memo_files.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/sound_player.h"
#include "core/dictation/dictation_state.h"
#include "core/host/host_run.h"
#include "core/pipe/pipe_server.h"
#include "core/program_folders.h"
#include "core/search/open_search.h"
#include "core/settings/settings_store.h"
#include "core/update/update_check.h"
#include "platform/audio_capture.h"
#include "platform/desktop_session.h"
#include "platform/documents_folder.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host_loop.h"
#include "platform/http_transport.h"
#include "platform/local_pipe.h"
#include "platform/machine_info.h"
#include "platform/process_info.h"
#include "platform/shell_open.h"
#include "platform/speakers.h"

namespace orlato {
namespace {

bool file_exists(const std::optional<std::filesystem::path>& path) {
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

bool has_graphics_adapter() {
    for (const GraphicsAdapter& adapter : graphics_adapters())
        if (!adapter.software) return true;
    return false;
}

// Until the settings window exists, its pages are settings.ini itself.
void open_settings_page(SettingsPage page) {
    const auto path = settings_path();
    if (!path) {
        log("the settings page " + std::string(page_name(page)) + " cannot be shown: APPDATA is not set");
        return;
    }
    log("showing the settings page " + std::string(page_name(page)) + " as " + path_to_utf8(*path));
    if (auto opened = open_file_with_system(*path); !opened)
        log(wrap(opened.error(), "opening " + path_to_utf8(*path)).text);
}

HostServices system_host_services(const DesktopSession& session, HostPlatform& platform, DictationControl& dictation,
                                  const HostIdentity& identity, MicrophoneKeeper& keeper, bool settings_file_existed) {
    HostServices services;
    services.platform = &platform;
    services.dictation = &dictation;
    services.instance.find_running_host = [identity] { return find_running_host(identity); };
    services.instance.post_to_running_host = [identity](HostMessage message) {
        return post_to_running_host(identity, message);
    };
    services.instance.separate_copy = is_separate_copy();
    services.runtime.clock = [] { return std::chrono::steady_clock::now(); };
    services.runtime.sleep = [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); };
    services.devices.open_desktop = session.open_desktop;

    const auto path = settings_path();
    if (path) services.settings_file.folder = path->parent_path();
    services.settings_file.exists = settings_file_existed;
    services.settings_file.reread = [path]() -> Result<SettingsRead> {
        if (!path) return fail("APPDATA is not set");
        return reread_settings_from(*path, system_read_fallbacks());
    };
    services.settings_file.save = [](const Settings& settings) { return save_settings(settings); };
    if (path)
        services.settings_file.watch = [path](std::function<void()> changed) { return watch_file(*path, std::move(changed)); };

    services.shell.open_settings_page = open_settings_page;
    services.shell.open_folder = [](const std::filesystem::path& folder) { return open_file_with_system(folder); };
    services.shell.create_folders = [](const std::filesystem::path& folder) { return create_folders(folder); };
    services.shell.memo_folder = [](const Settings& settings) {
        return memo_folder(settings.memo_dir, documents_folder(process_environment()));
    };

    services.models.gate = system_gate_checks();
    services.models.speech_models = speech_models();
    services.models.installed = [](const CatalogModel& model, bool graphics_card) {
        return is_installed(model, graphics_card);
    };
    services.models.graphics_adapter = has_graphics_adapter();
    services.models.install_services = [] { return system_install_services(); };

    // The pipe's thread wakes the host through its work queue only.
    services.pipe.start = [instance = identity.instance](std::function<void()> notify_host) {
        PipeServerConfig config;
        config.open = [instance](PipeAcceptor& acceptor) { return open_local_pipe(instance, acceptor); };
        config.notify_host = std::move(notify_host);
        return start_pipe_server(std::move(config));
    };
    // No settings window takes hotkeys in this build yet.
    services.pipe.capturing_hotkey = [] { return false; };
    services.devices.list_microphones = [&keeper] { return keeper.backend().list_microphones(); };

    services.search.open_search = [](const Settings& settings, std::string_view text) { return open_search(settings, text); };
    services.search.start_action = [&session](const Action& action, std::string_view text, ActionResults& results) {
        return start_action(action, text, ActionRunKind::Real, results, system_action_services(session));
    };
    services.updates.fetch = [] { return fetch_update_release(system_http_transport(), builtin_update_source()); };
    return services;
}

}  // namespace

Status run_host_role(StartMode mode) {
    // Before any thread starts (the bus's, the sound server's, ours): a kill
    // or a logout then waits for the host loop, which shuts down as "Quit"
    // does.
    hold_end_requests();
    const HostIdentity identity{instance_name().value_or("")};
    // The quick first test: a running copy takes over at once.
    if (request_show_running_host(identity, mode)) return {};

    // The desktop comes first: without one (no X display) the host ends at
    // once, before it opens the microphone.
    const Result<const DesktopSession*> session = choose_desktop_session(process_environment());
    if (!session) return std::unexpected(session.error());
    auto platform = (*session)->open_host_platform(identity);
    if (!platform) return std::unexpected(platform.error());

    const bool settings_file_existed = file_exists(settings_path());
    SettingsRead read = read_settings_file();
    Settings settings = std::move(read.settings);
    if (!settings_file_existed) choose_offline_english(settings);

    std::unique_ptr<CaptureBackend> backend = make_capture_backend();
    MicrophoneKeeper keeper(*backend);
    keeper.start_keeper(settings.microphone);
    SoundPlayer sounds(make_speaker_output(), is_separate_copy() ? SoundMode::Silent : SoundMode::Play);
    WindowWaiter waiter((*session)->open_desktop);
    DictationState state(system_dictation_services(**session, keeper, &sounds, waiter));
    state.apply_settings(settings, true);

    const std::unique_ptr<DictationControl> control = dictation_control(state);
    HostServices services =
        system_host_services(**session, **platform, *control, identity, keeper, settings_file_existed);
    services.settings_file.report = std::move(read.report);
    // The host's end finishes or cancels the dictations under way; the
    // state's end then stops the engines and waits for them.
    return run_host(settings, services, mode);
}

}  // namespace orlato

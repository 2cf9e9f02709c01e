#pragma once
// What the host needs from the program around it: the platform of its
// thread, the dictation it drives, and the few system services its commands
// use. The program fills it in once (app/host_role.cpp); tests give fakes.
// Everything here is called on the host thread unless a comment says so.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/dictation/dictation_types.h"
#include "core/download/install_job.h"
#include "core/host/start_gate.h"
#include "core/models/catalog.h"
#include "core/pipe/pipe_server.h"
#include "core/search/action_start.h"
#include "core/settings/settings.h"
#include "core/typing/window_waiter.h"
#include "core/update/update_check.h"
#include "platform/audio_capture.h"
#include "platform/file_watch.h"
#include "platform/host_loop.h"

namespace orlato {

class DictationState;

// The part of the dictation state the host drives (DictationState in the
// program, through dictation_control()).
class DictationControl {
public:
    virtual ~DictationControl() = default;
    // The callbacks the sessions call: any thread.
    virtual void set_notify(std::function<void()> notify) = 0;
    virtual void set_pause_enter(std::function<void(bool)> pause_enter) = 0;
    virtual void apply_settings(const Settings& settings, bool force) = 0;
    // Where the sessions started from now on report the text they typed
    // (any thread); empty: nowhere.
    virtual void set_transcript_feed(std::function<void(std::string_view)> feed) = 0;
    // `request` is the control-pipe request that asked for it, if any; the
    // dictation's results carry it back.
    virtual void start(DictationMode mode, int action_index, std::optional<PipeRequest> request) = 0;
    virtual void finish() = 0;
    virtual void cancel() = 0;
    virtual void set_key_held(bool held) = 0;
    virtual void request_enter() = 0;
    virtual bool is_running() const = 0;
    virtual bool has_ended() const = 0;
    virtual bool is_finishing() const = 0;
    // The newest input level of the current dictation (0 to 32,767) for
    // the indicator; 0 when none runs.
    virtual int input_level() const = 0;
    virtual std::vector<SessionOutcome> take_outcomes() = 0;
    virtual std::vector<SessionError> take_errors() = 0;
    // The host's end: waits until every session has ended (and joins its
    // thread); false when the limit ran out first.
    virtual bool wait_all_ended(std::chrono::milliseconds limit) = 0;
};

std::unique_ptr<DictationControl> dictation_control(DictationState& state);

// The other copy of the program that may hold the single-instance claim
// (find_running_host and post_to_running_host for this identity).
struct InstanceServices {
    std::function<bool()> find_running_host;
    std::function<bool(HostMessage)> post_to_running_host;
    // This is a separate copy (ORLATO_INSTANCE): it shows no notices.
    bool separate_copy = false;
};

// The monotonic clock and a sleep on it (the single-instance wait), and the
// log.
struct HostRuntime {
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The program's log when empty.
    std::function<void(std::string_view)> log;
};

// settings.ini: the file the host starts with, reading it again, saving and
// watching it.
struct SettingsFileServices {
    // The folder of settings.ini, where the `state` file is written; nothing
    // writes no state file.
    std::optional<std::filesystem::path> folder;
    bool exists = true;
    // The problems of the settings.ini the host starts with; reported at
    // start-up.
    SettingsReport report;
    // Reads settings.ini again after another program changed it.
    std::function<Result<SettingsRead>()> reread;
    std::function<Status(const Settings&)> save;
    // Watches settings.ini; `changed` runs on the watch's thread. Empty: the
    // file is not watched.
    std::function<Result<std::unique_ptr<FileWatch>>(std::function<void()> changed)> watch;
};

// What the host opens for the user, and the folders it makes.
struct ShellServices {
    // Until the settings window exists: opens settings.ini with the system's
    // handler for text files and logs the page meant.
    std::function<void(SettingsPage)> open_settings_page;
    // Opens a folder in the system's file manager.
    std::function<Status(const std::filesystem::path&)> open_folder;
    std::function<Status(const std::filesystem::path&)> create_folders;
    // The voice-memo folder of these settings.
    std::function<std::filesystem::path(const Settings&)> memo_folder;
};

// The desktop and the devices the host looks at itself.
struct DeviceServices {
    // A desktop on the host thread: the foreground window at a start and
    // while keep_window watches it. Its failure is logged and the target
    // window is then unknown.
    DesktopFactory open_desktop;
    // The capture devices for the Microphone submenu.
    std::function<Result<std::vector<Microphone>>()> list_microphones;
};

struct PipeServices {
    // Starts the control pipe's server, whose thread calls `notify_host`
    // when requests wait; empty: this program has no pipe.
    std::function<Result<std::unique_ptr<PipeServer>>(std::function<void()> notify_host)> start;
    // The settings window is waiting for a key to be pressed for a hotkey;
    // a pipe's start then would take that key. Empty: never.
    std::function<bool()> capturing_hotkey;
};

// The speech models, the start gate's lookups and the installs.
struct ModelServices {
    GateChecks gate;
    // The speech models of this system, whether one is installed (with the
    // graphics card setting), and whether a usable graphics adapter exists.
    std::vector<CatalogModel> speech_models;
    std::function<bool(const CatalogModel&, bool graphics_card)> installed;
    bool graphics_adapter = false;
    // What the host's installs use (transport, places, launcher); empty: this
    // host installs nothing.
    std::function<InstallServices()> install_services;
};

// A search dictation's page and an action dictation's program.
struct SearchServices {
    std::function<std::optional<Notice>(const Settings&, std::string_view text)> open_search;
    std::function<std::optional<Notice>(const Action&, std::string_view text, ActionResults& results)> start_action;
};

struct UpdateServices {
    // The update check, run on its thread "orlato-update-check" (the program:
    // the manifest from the product site through the system's transport).
    // Empty: this program checks for no updates.
    std::function<UpdateCheckResult()> fetch;
};

struct HostServices {
    // Required: the loop, hotkeys and tray of this thread, and the dictation.
    // The platform must outlive the dictation state, whose sessions may post
    // to it after the host has ended.
    HostPlatform* platform = nullptr;
    DictationControl* dictation = nullptr;

    InstanceServices instance;
    HostRuntime runtime;
    SettingsFileServices settings_file;
    ShellServices shell;
    DeviceServices devices;
    PipeServices pipe;
    ModelServices models;
    SearchServices search;
    UpdateServices updates;
};

}  // namespace orlato

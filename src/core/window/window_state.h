#pragma once
// Everything the settings window shows, as the host sends it: the window owns
// no state of its own and draws the last WindowState it was sent. The host
// builds one on every tick and sends it only when it differs from the last
// one sent, hence the equality. Field order is the order on the wire.
// Plain data; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/settings/settings.h"

namespace orlato::window {

// Bytes of a download or an installation so far.
struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};

// Something that stopped, with the reason in the user's words.
struct Failure {
    std::string reason;
    bool operator==(const Failure&) const = default;
};

// Where the current speech model runs.
enum class RunsOnPlace : std::uint8_t { Nowhere, Online, Processor };
struct RunsOnGraphicsCard {
    std::string card;
    bool operator==(const RunsOnGraphicsCard&) const = default;
};
// The model on this PC that stands in while Orlato Pro cannot be reached.
struct RunsOnStandIn {
    std::string model;
    bool operator==(const RunsOnStandIn&) const = default;
};
using RunsOn = std::variant<RunsOnPlace, RunsOnGraphicsCard, RunsOnStandIn>;

struct Status {
    bool listening = false;
    std::optional<std::string> model;
    RunsOn runs_on = RunsOnPlace::Nowhere;
    bool operator==(const Status&) const = default;
};

// DictionaryWord and Snippet are the settings' own.

struct Action {
    std::string name;
    std::string hotkey;
    std::string program;
    std::string arguments;
    std::uint32_t then = 0;
    std::uint32_t cleanup = 0;
    std::uint32_t timeout = 0;
    bool operator==(const Action&) const = default;
};

// The settings as the window shows them; keys as in settings.ini.
struct SettingsView {
    std::string hotkey;
    std::string hotkey_enter;
    std::string hotkey_search;
    std::string hotkey_memo;
    std::string hotkey_command;
    std::uint32_t cleanup = 0;
    std::uint32_t cleanup_enter = 0;
    std::string microphone;
    std::string languages;
    bool autostart = false;
    bool ready_sound = false;
    bool stop_sound = false;
    bool live_typing = false;
    bool keep_window = false;
    std::uint32_t stop_after_minutes = 0;
    bool check_updates = false;
    bool graphics_card = false;
    bool api_enabled = false;
    bool api_transcript = false;
    std::string memo_dir;
    bool memo_to_clipboard = false;
    std::string search_url;
    bool spoken_formatting = false;
    std::vector<DictionaryWord> dictionary;
    std::vector<Snippet> snippets;
    std::vector<Action> actions;
    bool operator==(const SettingsView&) const = default;
};

struct Microphone {
    std::string id;
    std::string name;
    bool operator==(const Microphone&) const = default;
};

enum class Fit : std::uint8_t { Well, Slow, Heavy };

// A model's own state; installing carries its progress.
enum class ModelPlace : std::uint8_t { Online, Missing, Installed };
using ModelState = std::variant<ModelPlace, Progress, Failure>;

struct ModelView {
    std::string id;
    std::string name;
    std::string summary;
    std::string detail;
    bool local = false;
    std::uint64_t bytes = 0;
    bool custom = false;
    std::optional<std::uint32_t> google;
    bool in_use = false;
    std::vector<std::string> lacks;
    bool knows_none = false;
    std::optional<Fit> fit;
    ModelState state = ModelPlace::Online;
    bool operator==(const ModelView&) const = default;
};

// The local engine; fetching carries its progress.
enum class EnginePlace : std::uint8_t { Ready, Missing };
using EngineState = std::variant<EnginePlace, Progress, Failure>;

struct Models {
    std::vector<ModelView> list;
    std::uint64_t disk_bytes = 0;
    std::optional<std::string> graphics_card;
    EngineState engine = EnginePlace::Missing;
    bool operator==(const Models&) const = default;
};

struct FinderFile {
    std::string path;
    std::uint64_t bytes = 0;
    std::string detail;
    bool usable = false;
    bool operator==(const FinderFile&) const = default;
};

struct Finder {
    std::optional<std::string> busy;
    std::vector<FinderFile> files;
    std::optional<std::string> error;
    std::optional<std::string> added;
    bool operator==(const Finder&) const = default;
};

struct GoogleCheck {
    std::uint32_t phase = 0;
    std::uint32_t outcome = 0;
    std::string text;
    bool operator==(const GoogleCheck&) const = default;
};

struct GoogleSetup {
    std::uint32_t step = 0;
    std::uint32_t service = 0;
    GoogleCheck check;
    std::string project_id;
    std::string location;
    std::string account;
    bool sign_in_found = false;
    bool speech_ready = false;
    std::string model;
    std::uint32_t key_length = 0;
    bool replacing = false;
    bool operator==(const GoogleSetup&) const = default;
};

struct ApiView {
    std::string pipe;
    std::vector<std::string> clients;
    bool operator==(const ApiView&) const = default;
};

enum class UpdateCheckPlace : std::uint8_t { Unchecked, Checking, UpToDate, Available };
using UpdateCheck = std::variant<UpdateCheckPlace, Failure>;

struct Release {
    std::string version;
    std::vector<std::string> notes;
    std::uint64_t bytes = 0;
    bool operator==(const Release&) const = default;
};

// The update download; running carries its progress.
enum class DownloadPlace : std::uint8_t { Idle, Installing };
using UpdateDownload = std::variant<DownloadPlace, Progress, Failure>;

struct UpdateView {
    UpdateCheck check = UpdateCheckPlace::Unchecked;
    std::optional<Release> release;
    UpdateDownload download = DownloadPlace::Idle;
    bool operator==(const UpdateView&) const = default;
};

struct ProView {
    std::uint32_t who = 0;
    std::string code;
    std::uint32_t code_minutes = 0;
    bool in_browser = false;
    std::string email;
    bool known = false;
    std::optional<std::uint32_t> checked_minutes;
    std::uint32_t doing = 0;
    std::optional<std::string> problem;
    bool operator==(const ProView&) const = default;
};

// The local text model's standing.
struct StandingIdle {
    bool operator==(const StandingIdle&) const = default;
};
struct StandingLoading {
    bool card = false;
    std::optional<std::uint32_t> read;  // percent read, when known
    bool operator==(const StandingLoading&) const = default;
};
struct StandingReady {
    bool card = false;
    bool fell_back = false;
    bool operator==(const StandingReady&) const = default;
};
using TextStanding = std::variant<StandingIdle, StandingLoading, StandingReady, Failure>;

struct RewriteView {
    bool with_pro = false;
    std::vector<ModelView> models;
    TextStanding standing = StandingIdle{};
    bool operator==(const RewriteView&) const = default;
};

enum class NoticeTone : std::uint8_t { Info, Success, Error };

struct WindowNotice {
    NoticeTone kind = NoticeTone::Info;
    std::string text;
    std::string page;  // the show name of the page it belongs to
    bool operator==(const WindowNotice&) const = default;
};

struct WindowState {
    std::string version;
    Status status;
    SettingsView settings;
    std::vector<Microphone> microphones;
    std::vector<std::string> system_languages;
    Models models;
    Finder finder;
    GoogleSetup google;
    ApiView api;
    bool gemini_key_stored = false;
    std::string default_memo_dir;
    UpdateView update;
    ProView pro;
    RewriteView rewrite;
    std::optional<WindowNotice> notice;
    bool hub_installed = false;
    bool operator==(const WindowState&) const = default;
};

}  // namespace orlato::window

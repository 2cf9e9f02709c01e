#pragma once
// A host on fakes: the fake platform, a dictation that records what the host
// asks of it, a clock that moves only when the test moves it, and a settings
// folder of its own for the state file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/host/host_run.h"
#include "fakes/fake_host_platform.h"
#include "core/settings/settings_test_support.h"

namespace orlato {

class FakeDictation final : public DictationControl {
public:
    void set_notify(std::function<void()> callback) override { notify = std::move(callback); }
    void set_pause_enter(std::function<void(bool)> callback) override { pause_enter = std::move(callback); }
    void apply_settings(const Settings& settings, bool force) override {
        calls.push_back(force ? "apply force" : "apply");
        applied = settings;
    }
    void set_transcript_feed(std::function<void(std::string_view)> feed) override { transcript = std::move(feed); }
    void start(DictationMode mode, int action_index, std::optional<PipeRequest> request) override {
        calls.push_back("start " + std::string(mode_name(mode)) + " " + std::to_string(action_index));
        started_request = std::move(request);
        running = true;
        ended = false;
    }
    void finish() override {
        calls.push_back("finish");
        running = false;
        ended = false;
    }
    void cancel() override {
        calls.push_back("cancel");
        was_cancelled = true;
        running = false;
        ended = false;
    }
    void set_key_held(bool held) override { calls.push_back(held ? "held" : "released"); }
    void request_enter() override { calls.push_back("enter"); }
    bool is_running() const override { return running; }
    bool has_ended() const override { return running && ended; }
    bool is_finishing() const override { return finishing; }
    int input_level() const override { return level; }
    std::vector<SessionOutcome> take_outcomes() override { return std::exchange(outcomes, {}); }
    std::vector<SessionError> take_errors() override { return std::exchange(errors, {}); }
    // Records the wait. A dictation that is still recognizing when the
    // host ends (`ends_in_time` false) ends once cancelled, unless
    // `ends_once_cancelled` is false too.
    bool wait_all_ended(std::chrono::milliseconds limit) override {
        calls.push_back("wait " + std::to_string(limit.count()));
        return ends_in_time || (was_cancelled && ends_once_cancelled);
    }

    std::vector<std::string> calls;
    std::function<void()> notify;
    std::function<void(bool)> pause_enter;
    std::function<void(std::string_view)> transcript;
    std::optional<PipeRequest> started_request;
    std::optional<Settings> applied;
    bool running = false;
    bool ended = false;
    bool finishing = false;
    bool ends_in_time = true;
    bool ends_once_cancelled = true;
    bool was_cancelled = false;
    int level = 0;
    std::vector<SessionOutcome> outcomes;
    std::vector<SessionError> errors;
};

struct HostFixture {
    HostFixture() {
        settings.provider = Provider::Local;
        settings.model = "sphinx-en";
        services.platform = &platform;
        services.dictation = &dictation;
        services.instance.find_running_host = [this] { return running_host_found; };
        services.instance.post_to_running_host = [this](HostMessage message) {
            posted_to_running.push_back(message);
            return true;
        };
        services.runtime.clock = [this] { return now; };
        services.runtime.sleep = [this](std::chrono::milliseconds step) { now += step; };
        services.runtime.log = [this](std::string_view line) { log.emplace_back(line); };
        services.settings_file.folder = folder.path();
        services.settings_file.reread = [this]() -> Result<SettingsRead> {
            if (!file_settings) return std::unexpected(file_settings.error());
            return SettingsRead{*file_settings, file_report};
        };
        services.settings_file.save = [this](const Settings& saved) -> Status {
            saves.push_back(saved);
            return {};
        };
        services.settings_file.watch = [this](std::function<void()> changed) -> Result<std::unique_ptr<FileWatch>> {
            settings_changed = std::move(changed);
            return std::make_unique<FileWatch>();
        };
        services.shell.open_settings_page = [this](SettingsPage page) { pages.push_back(page); };
        services.shell.open_folder = [this](const std::filesystem::path& path) -> Status {
            opened_folders.push_back(path);
            return {};
        };
        services.shell.create_folders = [](const std::filesystem::path&) -> Status { return {}; };
        services.shell.memo_folder = [](const Settings&) { return std::filesystem::path("/memos"); };
        services.models.gate = GateChecks{
            .api_key_stored = [](const SpeechProviderInfo&) { return true; },
            .speech_model_installed = [](const Settings&) { return true; },
            .text_model_installed = [](const Settings&) { return true; },
            .text_model_is_pro = [](const Settings&) { return false; },
            .signed_in = [] { return false; },
            .speech_model_languages = [](const Settings&) { return std::optional<std::string>(); },
        };
        CatalogModel sphinx;
        sphinx.id = "sphinx-en";
        sphinx.name = "English (offline)";
        services.models.speech_models = {sphinx};
        services.models.installed = [](const CatalogModel&, bool) { return true; };
        services.search.open_search = [](const Settings&, std::string_view) { return std::optional<Notice>(); };
        services.search.start_action = [](const Action&, std::string_view, ActionResults&) {
            return std::optional<Notice>();
        };
    }

    std::string state_file() const {
        std::ifstream in(folder.path() / "state");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void advance(std::chrono::milliseconds step) { now += step; }

    // What the loop does on the Work message that the host's queue posts:
    // runs everything workers posted so far.
    void run_work(HostHandler& host) {
        std::erase(platform.posted, HostMessage::Work);
        host.on_message(HostMessage::Work);
    }
    // A session reported a change, and the host's loop came round to it.
    void sessions_changed(HostHandler& host) {
        dictation.notify();
        run_work(host);
    }
    // Another program changed settings.ini.
    void file_changed(HostHandler& host) {
        ASSERT_TRUE(settings_changed) << "the host watches settings.ini";
        settings_changed();
        run_work(host);
    }

    test::TempFolder folder;
    FakeHostPlatform platform;
    FakeDictation dictation;
    Settings settings;
    HostServices services;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    bool running_host_found = false;
    std::vector<HostMessage> posted_to_running;
    std::vector<std::string> log;
    Result<Settings> file_settings = Settings{};
    SettingsReport file_report;
    std::vector<Settings> saves;
    std::vector<SettingsPage> pages;
    std::vector<std::filesystem::path> opened_folders;
    // What the host's watch of settings.ini calls.
    std::function<void()> settings_changed;
};

}  // namespace orlato

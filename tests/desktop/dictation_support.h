#pragma once
// Helpers of the dictation tests: a driver that runs DictationState the way
// the host does (start, key release, finish or Escape, then the results), the
// spoken sentence fed into the virtual microphone, and the two speech
// engines: the real pocketsphinx server and our scripted stand-in server
// (tests/programs/engine_server) run as the local engine.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/system_services.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/microphone_stream.h"
#include "core/audio/wav.h"
#include "core/dictation/dictation_state.h"
#include "core/engine/local_engine.h"
#include "core/stt/local/engine_exchange.h"
#include "core/stt/local/local_provider.h"
#include "desktop_support.h"
#include "platform/audio_capture.h"
#include "platform/desktop.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {

#if defined(ORLATO_SPHINX_PROGRAM) && defined(ORLATO_SPEECH_SAMPLE)
inline constexpr const char* k_sphinx_program = ORLATO_SPHINX_PROGRAM;
inline constexpr const char* k_speech_sample = ORLATO_SPEECH_SAMPLE;
#else
inline constexpr const char* k_sphinx_program = "";
inline constexpr const char* k_speech_sample = "";
#endif
#ifdef ORLATO_TEST_ENGINE_SERVER
inline constexpr const char* k_engine_server = ORLATO_TEST_ENGINE_SERVER;
#else
inline constexpr const char* k_engine_server = "";
#endif
inline constexpr const char* k_sphinx_model = "/usr/share/pocketsphinx/model/en-us";

// Why the pocketsphinx engine cannot run here, or nothing when it can. When
// it can, its folder is put first on PATH, where the catalog finds engines
// that are not beside the running program.
inline std::optional<std::string> sphinx_missing() {
    if (std::string_view(k_sphinx_program).empty()) return "orlato-sphinx is not part of this build";
    if (!std::filesystem::is_directory(k_sphinx_model)) return "the pocketsphinx English model is not installed";
    const std::string folder = std::filesystem::path(k_sphinx_program).parent_path().string();
    const char* path = std::getenv("PATH");
    const std::string old = path != nullptr ? path : "";
    if (old.rfind(folder + ":", 0) != 0) setenv("PATH", (folder + ":" + old).c_str(), 1);
    return std::nullopt;
}

// Samples of the sentence "please open the window and close the door",
// spoken by flite's slt voice at build time.
inline std::vector<std::int16_t> spoken_sentence() {
    auto samples = read_wav(k_speech_sample);
    EXPECT_TRUE(samples) << (samples ? "" : samples.error().text);
    return samples ? *samples : std::vector<std::int16_t>{};
}

inline std::vector<std::int16_t> silence(double seconds) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0);
}

// A clearly audible tone, for the scripted engine, which does not listen.
inline std::vector<std::int16_t> tone(double seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * 3.14159265358979 * 440 * i / 16000.0));
    return samples;
}

inline std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Plays samples into the virtual microphone in real time, as a speaker into
// a real one; wait() returns when the last sample has been played.
class MicFeed {
public:
    MicFeed(const std::filesystem::path& folder, const std::vector<std::int16_t>& samples) {
        static int counter = 0;
        const std::filesystem::path file = folder / ("feed-" + std::to_string(++counter) + ".raw");
        write_raw(file, samples);
        m_pacat = std::make_unique<ChildProcess>(std::vector<std::string>{
            "pacat", "-d", "micfeed", "--rate=16000", "--channels=1", "--format=s16le", "--raw", file.string()});
    }
    bool started() const { return m_pacat->started(); }
    void wait() { m_pacat->wait(); }
    bool finished() { return m_pacat->finished(); }

private:
    std::unique_ptr<ChildProcess> m_pacat;
};

// Our stand-in speech server as the local engine: it answers each
// transcription request with the next scripted reply (the last repeats).
class ScriptedEngine {
public:
    // `replies` are the texts, each answered after `delay`.
    ScriptedEngine(const std::filesystem::path& folder, const std::vector<std::string>& replies,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : m_script(folder / "engine-script.json") {
        nlohmann::json list = nlohmann::json::array();
        for (const std::string& text : replies)
            list.push_back({{"body", {{"text", text}}}, {"delay_ms", delay.count()}});
        std::ofstream(m_script, std::ios::binary) << nlohmann::json{{"replies", list}}.dump();
    }

    ProviderBuilder builder() {
        return [script = m_script](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> {
            LocalEngineConfig config;
            config.program = k_engine_server;
            config.model = script;
            config.name = "Scripted model";
            return local_provider(exchange_with(std::make_shared<LocalEngine>(std::move(config))));
        };
    }

    // The script the server answers from, its model argument.
    const std::filesystem::path& script() const { return m_script; }

    // The transcription requests the server received so far.
    std::size_t requests() const {
        std::ifstream file(m_script.string() + ".requests", std::ios::binary);
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);)
            if (line.find("/inference") != std::string::npos) ++count;
        return count;
    }

private:
    std::filesystem::path m_script;
};

// The settings of a test dictation: the local pocketsphinx model, English,
// the window kept, no sounds and no silence limit.
inline Settings dictation_settings(const std::filesystem::path& memo_dir) {
    Settings settings = default_settings();
    settings.provider = Provider::Local;
    settings.model = "sphinx-en";
    settings.languages = {"en-US"};
    settings.keep_window = true;
    settings.ready_sound = false;
    settings.stop_sound = false;
    settings.stop_after_silence = 0;
    settings.memo_dir = memo_dir.string();
    settings.memo_to_clipboard = true;
    settings.api_transcript = false;
    return settings;
}

// What the driver's state is built from.
struct DriverParts {
    // The microphone; the system's when null.
    CaptureBackend* backend = nullptr;
    // Replace the real speech provider and text model when set.
    ProviderBuilder build_provider;
    std::function<std::shared_ptr<RewriteEngine>(const Settings&)> build_rewrite;
};

// Runs DictationState as the host does, from the test's thread.
class DictationDriver {
public:
    DictationDriver(const Settings& settings, DriverParts parts) {
        if (parts.backend == nullptr) {
            m_own_backend = make_capture_backend();
            parts.backend = m_own_backend.get();
        }
        MicrophoneKeeperOptions keeper_options;
        keeper_options.log = [this](std::string_view line) { add_log(line); };
        m_keeper = std::make_unique<MicrophoneKeeper>(*parts.backend, keeper_options);
        m_keeper->start_keeper(settings.microphone);
        m_waiter = std::make_unique<WindowWaiter>([] { return x11_desktop_session().open_desktop(); });
        DictationServices services = system_dictation_services(x11_desktop_session(), *m_keeper, nullptr, *m_waiter);
        if (parts.build_provider) services.build_provider = std::move(parts.build_provider);
        if (parts.build_rewrite) services.build_rewrite = std::move(parts.build_rewrite);
        services.log = [this](std::string_view line) { add_log(line); };
        m_state = std::make_unique<DictationState>(std::move(services));
        m_state->set_notify([this] {
            std::lock_guard lock(m_mutex);
            ++m_notified;
        });
        m_state->set_pause_enter([this](bool paused) {
            std::lock_guard lock(m_mutex);
            m_pauses.push_back(paused);
        });
        m_state->apply_settings(settings, true);
    }
    ~DictationDriver() {
        m_state->cancel();
        m_state->wait_all_ended(std::chrono::seconds(30));
        m_state.reset();
        m_waiter.reset();
        m_keeper.reset();
    }

    DictationState& state() { return *m_state; }

    void start(DictationMode mode, int action_index = 0) { m_state->start(mode, action_index, std::nullopt); }

    // True once the running session's microphone delivers sound, so that
    // what is fed from now on is heard.
    bool wait_listening(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        return eventually(
            [&] {
                auto levels = m_state->current_levels();
                return levels != nullptr && levels->levels.samples() > 0;
            },
            limit);
    }

    // Waits for every session to end, then collects their results.
    bool wait_ended(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const bool ended = m_state->wait_all_ended(limit);
        for (auto& outcome : m_state->take_outcomes()) m_outcomes.push_back(std::move(outcome));
        for (auto& error : m_state->take_errors()) m_errors.push_back(std::move(error));
        return ended;
    }

    const std::vector<SessionOutcome>& outcomes() const { return m_outcomes; }
    const std::vector<SessionError>& errors() const { return m_errors; }
    int notified() const {
        std::lock_guard lock(m_mutex);
        return m_notified;
    }
    std::vector<bool> pauses() const {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }
    std::string log_text() const {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const std::string& line : m_log) text += "  " + line + "\n";
        return text;
    }
    bool logged(std::string_view line) const {
        std::lock_guard lock(m_mutex);
        for (const std::string& seen : m_log)
            if (seen.ends_with(" ms: " + std::string(line))) return true;
        return false;
    }
    // Drops the results and log lines collected so far, so that a long run
    // does not hold them all.
    void forget_results() {
        m_outcomes.clear();
        m_errors.clear();
        std::lock_guard lock(m_mutex);
        m_log.clear();
        m_pauses.clear();
    }
    // Every error's text, for failure messages.
    std::string error_text() const {
        std::string text;
        for (const SessionError& error : m_errors) text += error.message + "\n";
        return text;
    }

private:
    void add_log(std::string_view line) {
        const auto since = std::chrono::steady_clock::now() - m_made;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::to_string(ms) + " ms: " + std::string(line));
    }

    const std::chrono::steady_clock::time_point m_made = std::chrono::steady_clock::now();
    std::unique_ptr<CaptureBackend> m_own_backend;
    std::unique_ptr<MicrophoneKeeper> m_keeper;
    std::unique_ptr<WindowWaiter> m_waiter;
    std::unique_ptr<DictationState> m_state;
    std::vector<SessionOutcome> m_outcomes;
    std::vector<SessionError> m_errors;
    mutable std::mutex m_mutex;
    int m_notified = 0;
    std::vector<bool> m_pauses;
    std::vector<std::string> m_log;
};

// The virtual microphone of the test server renders in chunks of up to two
// seconds until a stream asks for a short latency, so the first stream of a
// test would wait that long for its first samples. A stream of its own, read
// once and left open during the test, gets it going and keeps it so.
class MicrophoneWarmUp {
public:
    explicit MicrophoneWarmUp(CaptureBackend& backend) {
        auto stream = MicrophoneStream::open_direct(backend, "", CapturePurpose::Dictation, m_session);
        EXPECT_TRUE(stream) << (stream ? "" : stream.error().text);
        if (!stream) return;
        m_stream = std::move(*stream);
        std::vector<std::int16_t> block(1600);
        EXPECT_TRUE(m_stream->read(block));
    }

private:
    CaptureSession m_session;
    std::unique_ptr<MicrophoneStream> m_stream;
};

}  // namespace orlato::desktop

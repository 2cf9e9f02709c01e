#pragma once
// A dictation state wired to fakes: a microphone that delivers queued
// packets, a scripted speech provider, a desktop with one editor window and a
// scripted text model. Sessions run on real threads; tests queue the audio
// first, start, ask for the stop at once (the stream still hands out all that
// was captured) and wait for the session to end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/microphone_keeper.h"
#include "core/audio/sound_player.h"
#include "core/dictation/dictation_state.h"
#include "core/settings/settings.h"
#include "fakes/fake_capture.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_mp3_encoder.h"
#include "fakes/fake_recording_file.h"
#include "fakes/fake_rewrite_engine.h"
#include "fakes/fake_speech.h"
#include "support/eventually.h"

namespace orlato::testing_dictation {

inline constexpr WindowHandle k_editor = 100;
inline constexpr WindowHandle k_editor_field = 101;
inline constexpr std::uint64_t k_editor_thread = 1;
inline constexpr std::size_t k_block = 1600;

inline TranscriptEvent final_text(std::string text) {
    return TranscriptEvent{std::move(text), true};
}
inline TranscriptEvent partial_text(std::string text) {
    return TranscriptEvent{std::move(text), false};
}

// Finals handed out at the end of the dictation, in order.
inline FakeStreamScript finals_at_end(std::vector<std::string> texts) {
    FakeStreamScript script;
    for (auto& text : texts) script.finish_events.push_back(final_text(std::move(text)));
    return script;
}

// Polls the condition for up to ten seconds.
template <class Condition>
bool wait_until(Condition condition) {
    return testing_support::eventually(condition, std::chrono::seconds(10));
}

// The members are public so that tables of cases can arrange them.
class DictationFixture : public testing::Test {
public:
    void SetUp() override {
        m_backend.set_microphones({{"mic-1", "Built-in", false, 16000}}, "mic-1");
        // Waiting for a packet takes real time, so a test has time to queue
        // the next one or to ask for the stop.
        m_backend.set_real_waits(true);
        m_desktop.add_window(k_editor, {k_no_window, k_editor_thread, "Notepad", "notepad.exe"});
        m_desktop.add_window(k_editor_field, {k_editor, k_editor_thread, "Edit", "notepad.exe"});
        m_desktop.set_thread_focus(k_editor_thread, k_editor_field);
        m_desktop.set_foreground(k_editor);

        m_settings.ready_sound = false;
        m_settings.stop_sound = false;
        m_settings.provider = Provider::Local;
        m_settings.model = "test-model";
        m_settings.stop_after_silence = 0;
    }

    void TearDown() override {
        if (m_state) {
            EXPECT_TRUE(m_state->wait_all_ended(std::chrono::seconds(20)));
        }
        m_state.reset();
    }

    DictationServices services() {
        DictationServices services;
        services.keeper = &m_keeper;
        services.sounds = m_sounds;
        services.open_desktop = [this]() -> Result<std::unique_ptr<Desktop>> {
            {
                std::lock_guard lock(m_mutex);
                if (!m_started_before_desktop) m_started_before_desktop = m_backend.counts().started;
            }
            if (m_desktop_failure) return std::unexpected(*m_desktop_failure);
            return m_desktop.another_handle();
        };
        // The provider is built on the thread "orlato-connect", which may
        // still run after the test has ended: it holds what it uses.
        services.build_provider = [provider = m_provider, builds = m_provider_builds](
                                      const Settings&) -> Result<std::shared_ptr<SpeechProvider>> {
            ++*builds;
            return std::shared_ptr<SpeechProvider>(provider);
        };
        services.build_rewrite = [this](const Settings&) -> std::shared_ptr<RewriteEngine> {
            ++m_rewrite_builds;
            return m_rewrite;
        };
        services.stop_local_text = [this] { ++m_local_text_stops; };
        services.encoder = &m_encoder;
        services.create_recording_file = []() -> Result<SampleFile> {
            return SampleFile(std::make_unique<FakeRecordingFile>());
        };
        services.create_folders = [](const std::filesystem::path&) -> Status { return {}; };
        services.exists = [](const std::filesystem::path&) { return false; };
        services.remove = [](const std::filesystem::path&) {};
        services.local_time = [] { return LocalTime{2026, 3, 7, 10, 5, 3}; };
        services.documents_folder = [] { return std::filesystem::path("docs"); };
        services.put_file_on_clipboard = [this](const std::filesystem::path& file) -> Status {
            std::lock_guard lock(m_mutex);
            m_clipboard_files.push_back(file);
            if (m_clipboard_failure) return fail(*m_clipboard_failure);
            return {};
        };
        services.log = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_log.emplace_back(line);
        };
        return services;
    }

    // The state with the fixture's settings applied.
    DictationState& state() {
        if (!m_state) {
            m_state = std::make_unique<DictationState>(services());
            m_state->set_pause_enter([this](bool pause) {
                std::lock_guard lock(m_mutex);
                m_pauses.push_back(pause);
            });
            m_state->apply_settings(m_settings, true);
        }
        return *m_state;
    }

    // Loud samples (so the silence check stays quiet), in packets of a block.
    void speak(std::size_t samples, std::int16_t amplitude = 3000) {
        for (std::size_t at = 0; at < samples; at += k_block) {
            std::vector<std::int16_t> packet(std::min(k_block, samples - at));
            for (std::size_t i = 0; i < packet.size(); ++i)
                packet[i] = static_cast<std::int16_t>(i % 2 ? amplitude : -amplitude);
            m_backend.queue_packet({packet});
        }
    }
    void silence(std::size_t samples) { m_backend.queue_packet({std::vector<std::int16_t>(samples), true}); }

    // One whole dictation: start, stop at once, wait for its end.
    void dictate(DictationMode mode, int action_index = 0,
                 std::optional<PipeRequest> request = std::nullopt) {
        state().start(mode, action_index, std::move(request));
        state().finish();
        ASSERT_TRUE(state().wait_all_ended(std::chrono::seconds(20)));
    }

    std::string editor_text() const { return m_desktop.text_of(k_editor_field); }
    std::vector<std::string> log_lines() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    bool logged(std::string_view line) {
        for (const std::string& entry : log_lines())
            if (entry == line) return true;
        return false;
    }

    FakeCaptureBackend m_backend;
    MicrophoneKeeper m_keeper{m_backend};
    FakeDesktop m_desktop;
    std::shared_ptr<FakeSpeechProvider> m_provider = std::make_shared<FakeSpeechProvider>();
    std::shared_ptr<FakeRewriteEngine> m_rewrite = std::make_shared<FakeRewriteEngine>();
    FakeMp3Encoder m_encoder;
    SoundPlayer* m_sounds = nullptr;
    Settings m_settings = default_settings();
    std::optional<Error> m_desktop_failure;
    // How many times the microphone had been started when the session first
    // opened a desktop.
    std::optional<int> m_started_before_desktop;
    std::optional<std::string> m_clipboard_failure;
    std::shared_ptr<std::atomic<int>> m_provider_builds = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> m_rewrite_builds{0};
    std::atomic<int> m_local_text_stops{0};

    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<bool> m_pauses;
    std::vector<std::filesystem::path> m_clipboard_files;

    std::unique_ptr<DictationState> m_state;
};

}  // namespace orlato::testing_dictation

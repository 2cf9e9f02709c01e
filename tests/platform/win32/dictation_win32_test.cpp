// Dictation end to end under Wine, driven as the host drives it: the key goes
// down and the dictation starts, the key comes up and the dictation finishes,
// Escape cancels. Everything below the dictation state is real: WASAPI reads
// the microphone that the test PulseAudio server feeds from its
// "Microphone-feed" sink, the local provider runs our stand-in engine server
// as a child process, and the words are typed with SendInput into the EDIT
// control of the text field program. The engine answers from a script, so
// the audio only has to sound like speech (a steady tone) and the words typed
// are the script's.
//
// The silence limit counts minutes, so the cases that end by it read a
// scripted microphone whose packets arrive at once; the desktop and the
// engine stay real there too.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/system_services.h"
#include "core/audio/microphone_keeper.h"
#include "core/dictation/dictation_state.h"
#include "core/engine/local_engine.h"
#include "core/stt/local/engine_exchange.h"
#include "core/stt/local/local_provider.h"
#include "fakes/fake_capture.h"
#include "platform/audio_capture.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/wasapi_test_support.h"
#include "support/engine_server_support.h"
#include "support/speech_audio.h"
#include "platform/win32/desktop_session_win32.h"

namespace orlato {
namespace {

using namespace desktop_testing;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint32_t k_rate = 16000;
constexpr double k_tone_frequency = 440;
constexpr double k_tone_amplitude = 8000;
// Long enough for every session thread, the engine's scripted delays included.
constexpr auto k_session_limit = 30s;

json reply(const std::string& text, int delay_ms = 0) {
    return json{{"body", {{"text", text}}}, {"delay_ms", delay_ms}};
}

Settings dictation_settings(const std::filesystem::path& memo_dir) {
    Settings settings = default_settings();
    settings.provider = Provider::Local;
    settings.model = "test-engine";
    settings.languages = {"en-US"};
    settings.ready_sound = false;
    settings.stop_sound = false;
    settings.keep_window = true;
    settings.live_typing = true;
    settings.memo_dir = memo_dir.string();
    settings.memo_to_clipboard = true;
    return settings;
}

std::string outcome_text(const SessionOutcome& outcome) {
    if (std::holds_alternative<NothingOutcome>(outcome)) return "Nothing";
    if (const auto* captured = std::get_if<CapturedOutcome>(&outcome))
        return "Captured(" + captured->text.value_or("<none>") + ")";
    if (const auto* search = std::get_if<SearchOutcome>(&outcome)) return "Search(" + search->text + ")";
    if (const auto* memo = std::get_if<MemoSavedOutcome>(&outcome))
        return "MemoSaved(" + memo->path.string() + ")";
    if (const auto* action = std::get_if<ActionOutcome>(&outcome)) return "Action(" + action->text + ")";
    const auto& notice = std::get<Notice>(outcome);
    return "Notice(" + notice.title + " / " + notice.message + ")";
}

std::string describe(const std::vector<SessionOutcome>& outcomes, const std::vector<SessionError>& errors) {
    std::string out;
    for (const auto& outcome : outcomes) out += outcome_text(outcome) + "; ";
    for (const auto& error : errors) out += "error: " + error.message + "; ";
    return out.empty() ? "nothing" : out;
}

// The file names in a folder (none when it does not exist).
std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

// The paths of the dropped-file list on the clipboard, read from the block
// itself: the offset of the list in the header, then zero-terminated UTF-16
// paths up to an empty one.
std::optional<std::vector<std::string>> clipboard_files() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::vector<std::string>> files;
    if (HANDLE block = GetClipboardData(CF_HDROP)) {
        const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
        if (bytes != nullptr) {
            DWORD offset = 0;
            std::memcpy(&offset, bytes, sizeof offset);
            const auto* unit = reinterpret_cast<const char16_t*>(bytes + offset);
            files.emplace();
            while (*unit != 0) {
                std::u16string path(unit);
                files->push_back(utf16_to_utf8(path));
                unit += path.size() + 1;
            }
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return files;
}

// One host with its dictation state, around a microphone backend, with the
// engine server answering from the script.
class WineDictation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_desktop_lock.owned()) << "another desktop test held the desktop for 90 s";
        wchar_t temp[MAX_PATH + 1];
        ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
        m_folder =
            std::filesystem::path(temp) / ("orlato-dictation-test-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(m_folder);
        m_memo_dir = m_folder / "memos";
        ASSERT_TRUE(m_field.running()) << "the edit field program did not start";
        ASSERT_TRUE(m_field.come_to_front()) << "the edit field did not come to the front";
    }

    void TearDown() override {
        // The state first: it cancels and joins its sessions, which use the
        // keeper, the waiter and the backend.
        end_state();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    DictationState& make_state(CaptureBackend& backend, const json& script, const Settings& settings) {
        const std::filesystem::path script_path = m_folder / "script.json";
        std::ofstream(script_path, std::ios::binary) << script.dump();

        m_keeper = std::make_unique<MicrophoneKeeper>(backend);
        m_keeper->start_keeper(settings.microphone);
        m_waiter = std::make_unique<WindowWaiter>([] { return win32_desktop_session().open_desktop(); });
        DictationServices services = system_dictation_services(win32_desktop_session(), *m_keeper, nullptr, *m_waiter);
        // Recordings of memos that could not be saved stay in the test's
        // folder instead of the prefix's data folder.
        services.unsaved_memos_folder = [folder = m_folder] { return std::optional(folder / "Unsaved memos"); };
        services.build_provider = [script_path](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> {
            LocalEngineConfig config;
            config.program = server_program();
            config.model = script_path;
            config.name = "Test engine";
            return local_provider(exchange_with(std::make_shared<LocalEngine>(config)));
        };
        m_state = std::make_unique<DictationState>(std::move(services));
        m_state->set_notify([] {});
        m_state->set_pause_enter([this](bool paused) {
            std::lock_guard lock(m_mutex);
            m_pauses.push_back(paused);
        });
        m_state->apply_settings(settings, true);
        return *m_state;
    }

    // The key goes down: the dictation starts with the key held.
    void press(DictationMode mode, std::optional<PipeRequest> request = std::nullopt) {
        m_state->set_key_held(true);
        m_state->start(mode, 0, std::move(request));
    }
    // The key comes up: the dictation stops listening and finishes.
    void release() {
        m_state->set_key_held(false);
        m_state->finish();
    }
    // Ends the state before the microphone backend it reads goes.
    void end_state() {
        m_state.reset();
        m_waiter.reset();
        m_keeper.reset();
    }
    void wait_for_sessions() {
        ASSERT_TRUE(m_state->wait_all_ended(k_session_limit)) << "a session did not end";
    }

    std::vector<bool> take_pauses() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_pauses, {});
    }

    // The field's text once the keys sent so far have landed: input for
    // another process arrives a little after SendInput returns.
    std::string settled_text() const {
        std::this_thread::sleep_for(300ms);
        return m_field.text();
    }

    std::vector<std::string> enter_presses() const {
        std::vector<std::string> lines = m_field.log();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("down 13 "); });
        return lines;
    }

    DesktopTestLock m_desktop_lock;
    EditField m_field;
    std::filesystem::path m_folder;
    std::filesystem::path m_memo_dir;
    std::unique_ptr<FakeCaptureBackend> m_scripted_microphone;
    std::unique_ptr<MicrophoneKeeper> m_keeper;
    std::unique_ptr<WindowWaiter> m_waiter;
    std::unique_ptr<DictationState> m_state;
    std::mutex m_mutex;
    std::vector<bool> m_pauses;
};

// The same host with the real microphone: WASAPI over the test PulseAudio
// server, fed from the Windows side.
class WineDictationMicrophone : public WineDictation {
protected:
    void SetUp() override {
        std::string missing;
        const std::optional<testing_support::FedMicrophone> fed = testing_support::fed_microphone(missing);
        if (!fed) GTEST_SKIP() << missing;
        m_feed = fed->feed;
        m_microphone = fed->microphone;
        WineDictation::SetUp();
        if (HasFatalFailure()) return;
        m_audio_lock.emplace();
        ASSERT_TRUE(m_audio_lock->owned()) << "another audio test held the devices for a minute";
    }

    Settings settings() const {
        Settings settings = dictation_settings(m_memo_dir);
        settings.microphone = *m_microphone;
        return settings;
    }

    DictationState& make_state(const json& script, const Settings& settings) {
        return WineDictation::make_state(*m_backend, script, settings);
    }

    // Plays the tone into the microphone until the current session has heard
    // `seconds` of it (the first read after the idle sink wakes can take two
    // seconds), then stops playing.
    void speak(double seconds) {
        std::shared_ptr<const CaptureSession> session = m_state->current_levels();
        ASSERT_NE(session, nullptr) << "no session is listening";
        testing_support::ToneFeeder tone(*m_feed, k_tone_frequency, k_tone_amplitude);
        ASSERT_TRUE(tone.running()) << "could not play into the microphone feed";
        ASSERT_TRUE(wait_until([&] { return session->levels.indicator() >= k_tone_amplitude / 2; }, 8000ms))
            << "the tone never reached the session's microphone";
        const std::uint64_t from = session->levels.samples();
        const auto wanted = static_cast<std::uint64_t>(seconds * k_rate);
        ASSERT_TRUE(wait_until([&] { return session->levels.samples() >= from + wanted; }, 8000ms))
            << "the microphone stopped delivering while the tone played";
    }

    // Lets the current session hear only what the silent microphone gives.
    void keep_quiet(double seconds) {
        std::shared_ptr<const CaptureSession> session = m_state->current_levels();
        ASSERT_NE(session, nullptr) << "no session is listening";
        const auto wanted = static_cast<std::uint64_t>(seconds * k_rate);
        ASSERT_TRUE(wait_until([&] { return session->levels.samples() >= wanted; }, 8000ms))
            << "the microphone delivered too little";
    }

    std::unique_ptr<CaptureBackend> m_backend = make_capture_backend();
    std::optional<std::string> m_feed;
    std::optional<std::string> m_microphone;
    std::optional<testing_support::AudioTestLock> m_audio_lock;
};

TEST_F(WineDictationMicrophone, EachModeHandsTheEnginesWordsOnAsTheHostExpects) {
    const PipeRequest pipe{7, "request-1"};
    struct Case {
        const char* label;
        DictationMode mode;
        std::optional<PipeRequest> request;
        std::string field;  // the EDIT control's text afterwards
        std::vector<SessionOutcome> outcomes;
        std::size_t enters;
        std::vector<bool> pauses;  // the host's Enter hotkey paused and resumed
        std::uint32_t local_count;
    };
    const std::string said = "Hello from Wine.";
    const Case cases[] = {
        {"type", DictationMode::Type, std::nullopt, said, {}, 0, {}, 1},
        {"type-enter", DictationMode::TypeEnter, std::nullopt, said + "\r\n", {}, 1, {true, false}, 1},
        {"capture", DictationMode::Capture, pipe, "", {CapturedOutcome{said, pipe}}, 0, {}, 0},
        {"search", DictationMode::Search, std::nullopt, "", {SearchOutcome{said}}, 0, {}, 0},
    };
    // One state for all, as in the program: the engine and the microphone
    // stay ready from one dictation to the next.
    DictationState& state = make_state({{"replies", {reply(said)}}}, settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_field.set_text(L"");
        m_field.clear_log();
        ASSERT_TRUE(m_field.come_to_front());
        const std::uint32_t counted = state.local_dictations();

        press(c.mode, c.request);
        ASSERT_NO_FATAL_FAILURE(speak(1.0));
        release();
        ASSERT_NO_FATAL_FAILURE(wait_for_sessions());

        const auto outcomes = state.take_outcomes();
        const auto errors = state.take_errors();
        EXPECT_TRUE(errors.empty()) << describe(outcomes, errors);
        EXPECT_EQ(outcomes, c.outcomes) << describe(outcomes, errors);
        EXPECT_EQ(c.field.empty() ? settled_text() : m_field.wait_for_text(c.field), c.field);
        EXPECT_EQ(enter_presses().size(), c.enters);
        EXPECT_EQ(take_pauses(), c.pauses);
        EXPECT_EQ(state.local_dictations() - counted, c.local_count);
    }
}

TEST_F(WineDictationMicrophone, ASilentMicrophoneIsReportedUnlessTheDictationWasCancelled) {
    struct Case {
        const char* label;
        bool cancel;
        bool notice;
    };
    const Case cases[] = {
        {"released", false, true},
        {"cancelled with Escape", true, false},
    };
    DictationState& state = make_state({{"replies", {reply("Never heard.")}}}, settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        press(DictationMode::Type);
        // More than the half second of silence that makes the notice due.
        ASSERT_NO_FATAL_FAILURE(keep_quiet(1.0));
        if (c.cancel) {
            state.cancel();
        } else {
            release();
        }
        ASSERT_NO_FATAL_FAILURE(wait_for_sessions());
        const auto outcomes = state.take_outcomes();
        const auto errors = state.take_errors();
        EXPECT_TRUE(errors.empty()) << describe(outcomes, errors);
        ASSERT_EQ(outcomes.size(), c.notice ? 1u : 0u) << describe(outcomes, errors);
        if (c.notice) {
            // Whether it shows as a warning is the host's business; the
            // words are what the user reads.
            const auto* notice = std::get_if<Notice>(&outcomes[0]);
            ASSERT_NE(notice, nullptr) << describe(outcomes, errors);
            EXPECT_EQ(notice->title, k_no_sound_title);
            EXPECT_EQ(notice->message, k_no_sound_message);
        }
        EXPECT_EQ(settled_text(), "");
    }
}

TEST_F(WineDictationMicrophone, EscapeStopsTheTypingOfWhatIsStillBeingRecognized) {
    // The first stretch is cut at the pause and typed while listening goes
    // on; the engine holds its answer to the second until after Escape.
    DictationState& state =
        make_state({{"replies", {reply("First part."), reply("Second part.", 1500)}}}, settings());
    press(DictationMode::Type);
    ASSERT_NO_FATAL_FAILURE(speak(2.5));
    EXPECT_EQ(m_field.wait_for_text("First part."), "First part.")
        << "the first stretch was not typed at its pause";
    ASSERT_NO_FATAL_FAILURE(speak(1.5));
    release();
    std::this_thread::sleep_for(300ms);
    state.cancel();
    ASSERT_NO_FATAL_FAILURE(wait_for_sessions());

    const auto outcomes = state.take_outcomes();
    const auto errors = state.take_errors();
    EXPECT_TRUE(outcomes.empty() && errors.empty()) << describe(outcomes, errors);
    EXPECT_EQ(settled_text(), "First part.");
}

TEST_F(WineDictationMicrophone, ASecondDictationStartsWhileTheFirstFinishesAndEscapeReachesBoth) {
    // The engine takes its time with the first dictation's words.
    DictationState& state = make_state({{"replies", {reply("Slow words.", 2500)}}}, settings());
    press(DictationMode::Type);
    ASSERT_NO_FATAL_FAILURE(speak(1.0));
    release();

    press(DictationMode::Type);
    EXPECT_TRUE(state.is_running());
    EXPECT_FALSE(state.has_ended());
    // The second one hears silence long enough for the silence notice,
    // which a cancelled dictation never gives.
    ASSERT_NO_FATAL_FAILURE(keep_quiet(1.0));
    EXPECT_EQ(m_field.text(), "") << "the first dictation was not still finishing";
    state.cancel();
    ASSERT_NO_FATAL_FAILURE(wait_for_sessions());

    const auto outcomes = state.take_outcomes();
    const auto errors = state.take_errors();
    EXPECT_TRUE(outcomes.empty() && errors.empty()) << describe(outcomes, errors);
    EXPECT_EQ(settled_text(), "");
}

TEST_F(WineDictationMicrophone, AMemoIsSavedAndPutOnTheClipboardOrFailsWithoutLeavingFiles) {
    DictationState& state = make_state({{"replies", {reply("Not for memos.")}}}, settings());
    const auto started = std::chrono::steady_clock::now();
    press(DictationMode::Memo);
    ASSERT_NO_FATAL_FAILURE(speak(1.0));
    release();
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_NO_FATAL_FAILURE(wait_for_sessions());

    const auto outcomes = state.take_outcomes();
    const auto errors = state.take_errors();
    EXPECT_EQ(settled_text(), "");
    if (!errors.empty()) {
        // Wine's Media Foundation has no MP3 sink: the memo then fails with
        // the encoder's reason, and neither a partial MP3 nor the temporary
        // recording is left behind.
        ASSERT_EQ(errors.size(), 1u) << describe(outcomes, errors);
        EXPECT_TRUE(outcomes.empty()) << describe(outcomes, errors);
        EXPECT_TRUE(errors[0].message.starts_with("voice memo failed: ")) << errors[0].message;
        EXPECT_GT(errors[0].message.size(), std::string_view("voice memo failed: ").size());
        EXPECT_FALSE(errors[0].setup);
        EXPECT_EQ(errors[0].mode, DictationMode::Memo);
        EXPECT_EQ(errors[0].request, std::nullopt);
        const auto left = files_in(m_memo_dir);
        EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& name) {
            return name.ends_with(".mp3");
        })) << "a partial MP3 was left";
    } else {
        ASSERT_EQ(outcomes.size(), 1u) << describe(outcomes, errors);
        const auto* memo = std::get_if<MemoSavedOutcome>(&outcomes[0]);
        ASSERT_NE(memo, nullptr) << describe(outcomes, errors);
        EXPECT_EQ(memo->path.parent_path(), m_memo_dir);
        EXPECT_TRUE(memo->path.filename().string().starts_with("Voice memo ")) << memo->path;
        // The memo holds everything heard between the key going down and
        // coming up: at least the tone, at most the time the key was held.
        EXPECT_GE(memo->seconds, 1.0);
        EXPECT_LE(memo->seconds, held + 0.5);
        // 128 kbit/s, or 64 when the encoder refuses that: 8,000 to 16,000
        // bytes a second, with room for the encoder's first and last frames.
        std::error_code size_error;
        const auto bytes = static_cast<double>(std::filesystem::file_size(memo->path, size_error));
        ASSERT_FALSE(size_error) << size_error.message();
        EXPECT_GE(bytes, memo->seconds * 8000 * 0.8);
        EXPECT_LE(bytes, memo->seconds * 16000 * 1.2 + 4000);
        EXPECT_TRUE(memo->on_clipboard);
        EXPECT_EQ(clipboard_files(), std::vector<std::string>{memo->path.string()});
    }
    // The temporary recording goes in every case.
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::string ours = "Orlato recording " + std::to_string(GetCurrentProcessId()) + " ";
    const auto temporary = files_in(temp);
    EXPECT_TRUE(std::none_of(temporary.begin(), temporary.end(), [&](const std::string& name) {
        return name.starts_with(ours);
    })) << "the temporary recording was left";
}

// The rate and length in seconds of a mono 16-bit WAV file as the memo
// recorder keeps it (a 44-byte header, then the samples).
std::optional<std::pair<std::uint32_t, double>> wav_rate_and_seconds(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    const std::uint32_t rate = u32(24);
    if (rate == 0 || u32(40) != bytes.size() - 44) return std::nullopt;
    return std::pair(rate, static_cast<double>(u32(40)) / 2 / rate);
}

TEST_F(WineDictationMicrophone, AMemoWhoseFolderCannotBeMadeIsKeptAsAWavAndTheErrorSaysWhere) {
    // A file stands where the memo folder's parent should be.
    std::ofstream(m_folder / "not a folder") << "x";
    m_memo_dir = m_folder / "not a folder" / "memos";
    DictationState& state = make_state({{"replies", {reply("Not for memos.")}}}, settings());
    const auto started = std::chrono::steady_clock::now();
    press(DictationMode::Memo);
    ASSERT_NO_FATAL_FAILURE(speak(1.0));
    release();
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_NO_FATAL_FAILURE(wait_for_sessions());

    const auto outcomes = state.take_outcomes();
    const auto errors = state.take_errors();
    ASSERT_EQ(errors.size(), 1u) << describe(outcomes, errors);
    const std::filesystem::path kept = m_folder / "Unsaved memos";
    const std::vector<std::string> wavs = files_in(kept);
    ASSERT_EQ(wavs.size(), 1u);
    EXPECT_TRUE(wavs[0].starts_with("Voice memo ") && wavs[0].ends_with(".wav")) << wavs[0];
    const std::string message = errors[0].message;
    EXPECT_TRUE(message.starts_with("voice memo failed: creating " + m_memo_dir.string() + ": ")) << message;
    EXPECT_TRUE(message.ends_with(". The recording was kept in " + (kept / wavs[0]).string() + ".")) << message;
    // The raw recording at the microphone's own rate, as long as the key was
    // held at most and at least as long as the tone.
    const auto wav = wav_rate_and_seconds(kept / wavs[0]);
    ASSERT_TRUE(wav) << "not a WAV file of the recorder's kind";
    EXPECT_GE(wav->first, 16000u);
    EXPECT_LE(wav->first, 48000u);
    EXPECT_GE(wav->second, 1.0);
    EXPECT_LE(wav->second, held + 0.5);
}

TEST_F(WineDictation, TheSilenceLimitTypesASearchAndLeavesOutTheEnter) {
    using testing_support::silent_seconds;
    using testing_support::steady_tone;
    struct Case {
        const char* label;
        DictationMode mode;
    };
    const Case cases[] = {
        {"search", DictationMode::Search},
        {"type-enter", DictationMode::TypeEnter},
    };
    const std::string said = "Weather in Paris.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_field.set_text(L"");
        m_field.clear_log();
        ASSERT_TRUE(m_field.come_to_front());
        // A microphone that hears some speech, then a minute of silence: the
        // limit of one minute ends the dictation without a key release.
        end_state();
        m_scripted_microphone = std::make_unique<FakeCaptureBackend>();
        FakeCaptureBackend& backend = *m_scripted_microphone;
        backend.set_microphones({FakeMicrophone{"scripted", "Scripted microphone", false, k_rate}},
                                "scripted");
        const auto speech = steady_tone(2.5, k_tone_amplitude);
        for (std::size_t at = 0; at < speech.size(); at += 1600)
            backend.queue_packet(
                FakePacket{{speech.begin() + static_cast<std::ptrdiff_t>(at),
                            speech.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1600, speech.size()))},
                           false});
        for (int second = 0; second < 62; ++second)
            backend.queue_packet(FakePacket{silent_seconds(1.0), true});

        Settings settings = dictation_settings(m_memo_dir);
        settings.stop_after_silence = 1;
        DictationState& state = make_state(backend, {{"replies", {reply(said)}}}, settings);
        state.start(c.mode, 0, std::nullopt);
        ASSERT_NO_FATAL_FAILURE(wait_for_sessions());
        EXPECT_TRUE(state.has_ended());

        const auto outcomes = state.take_outcomes();
        const auto errors = state.take_errors();
        EXPECT_TRUE(outcomes.empty() && errors.empty()) << describe(outcomes, errors);
        EXPECT_EQ(m_field.wait_for_text(said), said);
        EXPECT_TRUE(enter_presses().empty());
    }
}

}  // namespace
}  // namespace orlato

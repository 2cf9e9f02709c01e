#pragma once
// The shared dictation state: the host drives it with start, finish and
// cancel; each dictation runs as a session on its own thread,
// "orlato-dictation", listens to the microphone, has the speech provider turn
// the speech into text, and types the text or hands it to the path of its
// mode. Every session leaves one result (an outcome or an error) in the
// state's queues and then calls `notify`, and the host drains the queues.
//
// All operations are called on the host thread; sessions share the flags and
// the queues with it. After finish() a session leaves the current slot and
// keeps finishing in the background, so a new dictation can start at once;
// cancel() reaches those finishing sessions too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/audio/capture_session.h"
#include "core/audio/memo_files.h"
#include "core/audio/sample_file.h"
#include "core/dictation/dictation_types.h"
#include "core/rewrite/rewrite_engine.h"
#include "core/stt/provider_slot.h"
#include "core/typing/window_waiter.h"
#include "platform/files.h"
#include "platform/mp3_encoder.h"

namespace orlato {

class MicrophoneKeeper;
class SoundPlayer;
struct DictationContext;
struct SessionJob;
struct SessionEnd;

// What the sessions need from the system. Tests give fakes; the program
// gives system_dictation_services() (app/system_services.h).
struct DictationServices {
    // The dictation microphone, kept ready between dictations. Required.
    MicrophoneKeeper* keeper = nullptr;
    // The ready and stop sounds; null plays none (a separate copy).
    SoundPlayer* sounds = nullptr;
    // A desktop for a session's thread (and one for the selection reader).
    DesktopFactory open_desktop;
    // Takes text held back for a window that is not in front when its
    // session ends. May be null (the text is then dropped with a log line).
    WindowWaiter* waiter = nullptr;
    // Builds the speech provider for a settings snapshot; empty means
    // build_provider().
    ProviderBuilder build_provider;
    // Builds the rewrite engine for a settings snapshot; empty, or a null
    // engine, means cleanup and editing are not available.
    std::function<std::shared_ptr<RewriteEngine>(const Settings&)> build_rewrite;
    // Stops the text model's server of this PC when the settings no longer
    // rewrite with it; empty when there is none.
    std::function<void()> stop_local_text;

    // Voice memos: the encoder and the file system, as the memo recorder
    // takes them, the Documents folder, and the clipboard step.
    Mp3Encoder* encoder = nullptr;
    std::function<Result<SampleFile>()> create_recording_file;
    std::function<Status(const std::filesystem::path&)> create_folders;
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<void(const std::filesystem::path&)> remove;
    std::function<LocalTime()> local_time;
    std::function<std::filesystem::path()> documents_folder;
    std::function<Status(const std::filesystem::path&)> put_file_on_clipboard;
    // Where a memo's recording is kept as a WAV file when the memo cannot be
    // saved (the folder "Unsaved memos" in the data folder), and the writer
    // of that file; either empty when there is no such place.
    std::function<std::optional<std::filesystem::path>()> unsaved_memos_folder;
    std::function<Result<std::unique_ptr<FileWriter>>(const std::filesystem::path&)> open_writer;

    // Where the state's and the sessions' log lines go; the program's log
    // when empty.
    LogSink log;
};

class DictationState {
public:
    explicit DictationState(DictationServices services);
    // Cancels every session and waits for their threads.
    ~DictationState();
    DictationState(const DictationState&) = delete;
    DictationState& operator=(const DictationState&) = delete;

    // Host thread, before the first start.
    void set_notify(std::function<void()> notify);
    void set_pause_enter(std::function<void(bool)> pause_enter);
    // The control pipe's transcript feed (api_enabled and api_transcript);
    // empty switches it off.
    void set_transcript_feed(std::function<void(std::string_view)> feed);

    // Rebuilds the dictation context from a settings snapshot (see the
    // source for what is rebuilt when). At start-up, after every settings
    // change and when the microphones change.
    void apply_settings(const Settings& settings, bool force);

    // Starts a session; ignored while the current one has not ended.
    void start(DictationMode mode, int action_index, std::optional<PipeRequest> request);
    // The current session stops listening and finishes in the background.
    void finish();
    // The current session and every finishing one are cancelled.
    void cancel();
    void set_key_held(bool held);
    // The current session presses Enter at its end (modes 0, 1 and 5).
    void request_enter();

    bool is_running() const;
    bool has_ended() const;
    // True while a session that left the current slot (finished or
    // cancelled) is still typing or saving its result.
    bool is_finishing() const;

    std::vector<SessionOutcome> take_outcomes();
    std::vector<SessionError> take_errors();

    // Dictations that typed text with the local provider, since the state
    // was made (the host adds it to `local_dictations` and saves).
    std::uint32_t local_dictations() const;
    // The current session's level records (the indicator), if one runs.
    std::shared_ptr<const CaptureSession> current_levels() const;

    // For tests and the program's end: waits until every session thread has
    // ended; false when the time ran out first.
    bool wait_all_ended(std::chrono::milliseconds limit);

private:
    struct Session;

    // Joins the threads of finishing sessions that have ended.
    void reap_ended();
    // The body of a session's thread.
    void run_session_thread(const SessionJob& job);
    // Queues the session's result and marks it ended.
    void deliver(const SessionJob& job, SessionEnd end);
    void write_log(std::string_view line) const;

    DictationServices m_services;
    // The sessions and the context belong to the host thread (and to
    // wait_all_ended and the destructor, which run there too).
    std::shared_ptr<const DictationContext> m_context;
    std::shared_ptr<Session> m_current;
    std::vector<std::shared_ptr<Session>> m_finishing;
    bool m_key_held = false;

    // Guards the queues, the callbacks the sessions call and the counter.
    mutable std::mutex m_mutex;
    // Signalled (under m_mutex) whenever a session has ended.
    std::condition_variable m_session_ended;
    std::vector<SessionOutcome> m_outcomes;
    std::vector<SessionError> m_errors;
    std::function<void()> m_notify;
    std::function<void(bool)> m_pause_enter;
    std::function<void(std::string_view)> m_transcript;
    std::uint32_t m_local_dictations = 0;
};

}  // namespace orlato

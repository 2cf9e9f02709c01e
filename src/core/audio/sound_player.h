#pragma once
// Plays the ready and stop sounds on one background thread, "orlato-sound".
// Callers only store a request in a slot and wake the thread, so playing a
// sound never blocks a dictation or the host; a newer request replaces one
// the thread has not taken yet. The thread keeps the speakers open after a
// sound (10 minutes after the ready sound or a warm-up, 2 minutes after the
// stop sound) so that the next sound is a single buffer write.
//
// Failures never reach callers: they are logged once as "could not play a
// sound: " + reason, and not again until a sound has played.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core/audio/sound_synth.h"
#include "platform/speakers.h"

namespace orlato {

// A separate copy of the program plays no sounds.
enum class SoundMode { Play, Silent };

struct SoundPlayerOptions {
    std::chrono::milliseconds keep_after_ready{std::chrono::seconds(600)};
    std::chrono::milliseconds keep_after_stop{std::chrono::seconds(120)};
    // Where the player's log lines go; the program's log when empty.
    std::function<void(std::string_view)> log;
};

class SoundPlayer {
public:
    SoundPlayer(std::unique_ptr<SpeakerOutput> output, SoundMode mode, SoundPlayerOptions options = {});
    // Ends the thread (closing the speakers) and waits for it.
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Returns at once. Any thread. Starts the thread on first use; when the
    // system gives no thread, logs "no thread for sounds: " + reason once and
    // never plays.
    void play(Sound sound);

private:
    struct Speakers;
    using Clock = std::chrono::steady_clock;

    void run();
    void handle(Sound sound);
    Status open_speakers();
    Status play_on_open(Sound sound);
    void close_speakers();
    void write_log(std::string_view line) const;

    std::unique_ptr<SpeakerOutput> m_output;
    const SoundMode m_mode;
    const SoundPlayerOptions m_options;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Sound> m_request;
    bool m_quit = false;
    bool m_thread_tried = false;
    std::thread m_thread;

    // Touched by the sound thread only.
    std::unique_ptr<Speakers> m_speakers;
    bool m_last_failed = false;
};

}  // namespace orlato

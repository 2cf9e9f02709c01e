#pragma once
// Keeps the microphone of the last dictation open (stopped) for two minutes,
// so that the next dictation only has to start it and its first words are
// not lost to the opening of the device. A device change, a change of the
// chosen microphone or the PC waking from sleep raises the generation, which
// makes a kept device stale; stale devices are closed by the keeper thread,
// "orlato-microphone". Bluetooth microphones are never kept. When the notices
// end (the sound server restarted), the keeper thread starts them again,
// trying at growing intervals until the server answers.
//
// One keeper per program run; it outlives the streams opened through it. Its
// state is guarded by one lock that every caller takes briefly: the keeper
// thread, the dictation thread (through MicrophoneStream), the adapter's
// notice thread and the settings code. No device is touched and no system
// call made while the lock is held, because the adapters call devices_changed
// with their own locks held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/audio_capture.h"

namespace orlato {

struct MicrophoneKeeperOptions {
    std::chrono::milliseconds keep_for{std::chrono::seconds(120)};
    // Where the keeper's and its streams' log lines go; the program's log
    // when empty.
    std::function<void(std::string_view)> log;
};

class MicrophoneKeeper final : private DeviceEvents {
public:
    explicit MicrophoneKeeper(CaptureBackend& backend, MicrophoneKeeperOptions options = {});
    // Closes the wake channel, waits for the thread and closes a kept device.
    ~MicrophoneKeeper() override;
    MicrophoneKeeper(const MicrophoneKeeper&) = delete;
    MicrophoneKeeper& operator=(const MicrophoneKeeper&) = delete;

    // At program start, from the `microphone` setting (empty: the system's
    // default). Starts the keeper thread; when it cannot start, logs "the
    // microphone is not kept ready: " + reason and dictations open the
    // microphone each time.
    void start_keeper(std::string chosen_id);
    // When settings are applied: a different id is stored, raises the
    // generation and wakes the keeper; the same id changes nothing.
    void set_chosen(std::string chosen_id);

    CaptureBackend& backend() { return m_backend; }
    std::uint64_t generation() const;
    // True while the device and sleep notices are registered.
    bool watching() const;
    // True while a stopped device is kept.
    bool keeps_device() const;
    void write_log(std::string_view line) const;

    // For MicrophoneStream. The kept device when its deadline has not passed
    // and it belongs to the current generation (else it stays for the keeper
    // to close), with the chosen id and the generation read at the same time.
    struct Taken {
        std::unique_ptr<CaptureDevice> device;
        std::string chosen_id;
        std::uint64_t generation = 0;
    };
    Taken take_kept();
    // A dictation has started the kept device with this id.
    void report_taken(std::string device_id);
    // A dictation's stopped and reset device: kept until the deadline when the
    // keeper runs and watches, the device is not Bluetooth, the dictation's
    // generation is current and no current device is kept; otherwise closed.
    // Wakes the keeper either way.
    void give_back(std::unique_ptr<CaptureDevice> device, std::uint64_t generation);
    // Wakes the keeper thread.
    void wake();

private:
    using Clock = std::chrono::steady_clock;

    struct Kept {
        std::unique_ptr<CaptureDevice> device;
        Clock::time_point deadline;
        std::uint64_t generation = 0;
    };

    void devices_changed() override;
    void resumed() override;
    void watch_ended() override;

    void run();
    void try_to_watch(std::unique_ptr<DeviceWatch>& watch);
    // When the keeper should try to watch again without being woken: only
    // after notices that worked have ended.
    std::optional<Clock::time_point> next_watch_attempt() const;
    // One pass over a kept device: keeps it when it is still the right one
    // and usable, else closes it. Returns the deadline to wait for, if one
    // is kept.
    std::optional<Clock::time_point> review_kept();
    void handle_taken(const std::string& device_id);
    void raise_generation_locked();

    CaptureBackend& m_backend;
    const MicrophoneKeeperOptions m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Messages of the wake channel: nothing is a plain wake-up, an id says a
    // dictation took the device with that id.
    std::deque<std::optional<std::string>> m_messages;
    bool m_channel_closed = false;
    std::string m_chosen_id;
    std::uint64_t m_generation = 0;
    std::optional<Kept> m_kept;
    // True while the keeper thread looks at the kept device without the lock.
    bool m_reviewing = false;
    std::condition_variable m_review_done;
    bool m_resumed = false;
    bool m_watching = false;
    // Set by watch_ended; the keeper thread drops the dead watch.
    bool m_watch_ended = false;
    bool m_running = false;
    bool m_stopped = false;
    std::thread m_thread;

    // The keeper thread's own.
    std::string m_last_watch_error;
    // While a watch that ended is being started again: the wait before the
    // next attempt, and when it is due.
    std::chrono::milliseconds m_watch_retry{0};
    Clock::time_point m_watch_retry_at;
};

}  // namespace orlato

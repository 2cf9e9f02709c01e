#pragma once
// A scripted stand-in for the system's microphones, for the unit tests of the
// keeper and the stream. The test says which microphones exist, queues the
// packets an opened device will deliver and the failures it will meet, fires
// device notices, and reads back what was opened, started and closed. Any
// thread: the keeper thread and the test thread use it at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_capture.h"

namespace orlato {

struct FakeMicrophone {
    std::string id;
    std::string name;
    bool bluetooth = false;
    std::uint32_t native_rate = 48000;
};

struct FakePacket {
    std::vector<std::int16_t> samples;
    bool silent = false;  // delivers samples.size() zeros
};

class FakeCaptureBackend final : public CaptureBackend {
public:
    // Counts of what happened to devices, for the tests.
    struct Counts {
        int opened = 0;
        int closed = 0;
        int started = 0;
        int stopped = 0;
        int resets = 0;
        int checks = 0;
        int waits = 0;
    };

    void set_microphones(std::vector<FakeMicrophone> microphones, std::string default_id);
    // Packets delivered, in order, by whichever device reads next.
    void queue_packet(FakePacket packet);
    // The next call of that kind fails with the text (once).
    void fail_next_open(std::string text);
    void fail_next_start(std::string text);
    void fail_next_check(std::string text);
    void fail_watch(std::optional<std::string> text);
    // Once the queued packets are read, reading fails with the text, as a
    // device does whose sound server went away.
    void fail_reads_after_packets(std::string text);
    // When set, wait() really sleeps its timeout; by default it returns at
    // once so that five seconds of silence take no time in tests.
    void set_real_waits(bool real);

    // Fires the notices to the current watcher, if any.
    void fire_devices_changed();
    void fire_resumed();
    // As a sound server that went away: the watcher is told its notices ended.
    void fire_watch_ended();
    bool watched() const;

    Counts counts() const;
    std::vector<std::string> opened_ids() const;

    Result<std::vector<Microphone>> list_microphones() override;
    Result<DeviceChoice> find_device(std::string_view chosen_id) override;
    Result<std::unique_ptr<CaptureDevice>> open_device(const DeviceChoice& choice,
                                                       CapturePurpose purpose) override;
    Result<std::unique_ptr<DeviceWatch>> watch_devices(DeviceEvents& events) override;

private:
    class Device;
    class Watch;
    friend class Device;
    friend class Watch;

    const FakeMicrophone* find_locked(std::string_view id) const;
    void fire(const std::function<void(DeviceEvents&)>& notice);
    std::optional<std::string> take_failure(std::optional<std::string>& slot);

    mutable std::mutex m_mutex;
    std::vector<FakeMicrophone> m_microphones;
    std::string m_default_id;
    std::deque<FakePacket> m_packets;
    std::optional<std::string> m_open_failure;
    std::optional<std::string> m_start_failure;
    std::optional<std::string> m_check_failure;
    std::optional<std::string> m_watch_failure;
    std::optional<std::string> m_read_failure;
    bool m_real_waits = false;
    DeviceEvents* m_events = nullptr;
    std::mutex m_events_mutex;  // held while a notice is delivered
    Counts m_counts;
    std::vector<std::string> m_opened_ids;
};

}  // namespace orlato

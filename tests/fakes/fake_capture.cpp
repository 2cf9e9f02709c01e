/*
 * Plays a set of microphones from scripted state: tests set devices, packets and failures through
 * the setters, and the code under test opens a Device that takes them from there. Devices and the
 * watcher keep a reference to the backend, so it has to outlive them, and packets belong to the
 * backend rather than to one device. m_mutex guards the scripted state and the counts.
 * m_events_mutex is held for the whole of a notice and is taken before m_mutex wherever both are
 * needed.
 */
#include "fakes/fake_capture.h"

#include <algorithm>
#include <thread>

namespace orlato {

class FakeCaptureBackend::Device final : public CaptureDevice {
public:
    Device(FakeCaptureBackend& backend, std::string id, std::uint32_t rate, bool bluetooth)
        : m_backend(backend), m_id(std::move(id)), m_rate(rate), m_bluetooth(bluetooth) {}
    // Closing is counted on destruction, so a test can compare opened with closed to see that no
    // device was left open.
    ~Device() override {
        std::lock_guard lock(m_backend.m_mutex);
        ++m_backend.m_counts.closed;
    }

    const std::string& id() const override { return m_id; }
    std::uint32_t rate() const override { return m_rate; }
    bool bluetooth() const override { return m_bluetooth; }

    Status start() override {
        std::lock_guard lock(m_backend.m_mutex);
        // A scripted failure returns before the count, so started holds successful starts only.
        if (auto failure = m_backend.take_failure(m_backend.m_start_failure))
            return fail("starting the microphone: " + *failure);
        ++m_backend.m_counts.started;
        return {};
    }
    Status stop() override {
        std::lock_guard lock(m_backend.m_mutex);
        ++m_backend.m_counts.stopped;
        return {};
    }
    Status reset() override {
        std::lock_guard lock(m_backend.m_mutex);
        ++m_backend.m_counts.resets;
        return {};
    }
    Result<bool> read_packet(std::vector<std::int16_t>& queue) override {
        std::lock_guard lock(m_backend.m_mutex);
        if (m_backend.m_packets.empty()) {
            // Looked at only once the queue is empty, so packets queued before the failure are
            // still delivered. The text is not taken out of its slot: every later read on an empty
            // queue fails too, unlike start and check, which fail once.
            if (m_backend.m_read_failure) return fail(*m_backend.m_read_failure);
            return false;
        }
        FakePacket packet = std::move(m_backend.m_packets.front());
        m_backend.m_packets.pop_front();
        append_packet(queue, packet.samples.data(), packet.samples.size(), packet.silent);
        return true;
    }
    Result<WaitResult> wait(std::chrono::milliseconds timeout) override {
        bool real = false;
        {
            std::lock_guard lock(m_backend.m_mutex);
            ++m_backend.m_counts.waits;
            // A pending read failure signals as well. Otherwise the caller would see timeouts and
            // might not come to the read that reports it.
            if (!m_backend.m_packets.empty() || m_backend.m_read_failure) return WaitResult::Signalled;
            real = m_backend.m_real_waits;
        }
        // Sleeps without the lock, so the test thread can queue packets or read counts meanwhile.
        // A packet queued during the sleep does not cut it short; the next wait reports it.
        if (real) std::this_thread::sleep_for(timeout);
        return WaitResult::TimedOut;
    }
    Status check() override {
        std::lock_guard lock(m_backend.m_mutex);
        ++m_backend.m_counts.checks;
        if (auto failure = m_backend.take_failure(m_backend.m_check_failure))
            return fail("querying the microphone: " + *failure);
        return {};
    }

private:
    FakeCaptureBackend& m_backend;
    std::string m_id;
    std::uint32_t m_rate;
    bool m_bluetooth;
};

class FakeCaptureBackend::Watch final : public DeviceWatch {
public:
    explicit Watch(FakeCaptureBackend& backend) : m_backend(backend) {}
    ~Watch() override {
        // Waits for a notice in progress to finish, so that the DeviceEvents object is not used
        // after its watch is gone. For the same reason a notice must not destroy the watch itself:
        // its thread already holds this mutex.
        std::lock_guard events(m_backend.m_events_mutex);
        std::lock_guard lock(m_backend.m_mutex);
        m_backend.m_events = nullptr;
    }

private:
    FakeCaptureBackend& m_backend;
};

void FakeCaptureBackend::set_microphones(std::vector<FakeMicrophone> microphones, std::string default_id) {
    std::lock_guard lock(m_mutex);
    m_microphones = std::move(microphones);
    m_default_id = std::move(default_id);
}

void FakeCaptureBackend::queue_packet(FakePacket packet) {
    std::lock_guard lock(m_mutex);
    m_packets.push_back(std::move(packet));
}

void FakeCaptureBackend::fail_next_open(std::string text) {
    std::lock_guard lock(m_mutex);
    m_open_failure = std::move(text);
}

void FakeCaptureBackend::fail_next_start(std::string text) {
    std::lock_guard lock(m_mutex);
    m_start_failure = std::move(text);
}

void FakeCaptureBackend::fail_next_check(std::string text) {
    std::lock_guard lock(m_mutex);
    m_check_failure = std::move(text);
}

// Stays in force for every watch_devices call until it is set to nullopt, unlike the open, start
// and check failures.
void FakeCaptureBackend::fail_watch(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_watch_failure = std::move(text);
}

void FakeCaptureBackend::fail_reads_after_packets(std::string text) {
    std::lock_guard lock(m_mutex);
    m_read_failure = std::move(text);
}

void FakeCaptureBackend::set_real_waits(bool real) {
    std::lock_guard lock(m_mutex);
    m_real_waits = real;
}

// Delivers on the calling thread and returns once the watcher has handled the notice. Without a
// watcher it does nothing.
void FakeCaptureBackend::fire(const std::function<void(DeviceEvents&)>& notice) {
    std::lock_guard events(m_events_mutex);
    DeviceEvents* target = nullptr;
    {
        // m_mutex is released before the notice is delivered, because the watcher may call back
        // into the backend, for example to list the microphones, and this mutex cannot be locked
        // twice by one thread.
        std::lock_guard lock(m_mutex);
        target = m_events;
    }
    if (target) notice(*target);
}

void FakeCaptureBackend::fire_devices_changed() {
    fire([](DeviceEvents& target) { target.devices_changed(); });
}

void FakeCaptureBackend::fire_resumed() {
    fire([](DeviceEvents& target) { target.resumed(); });
}

void FakeCaptureBackend::fire_watch_ended() {
    // The watcher stays registered: watched() remains true until the watch object is destroyed.
    fire([](DeviceEvents& target) { target.watch_ended(); });
}

bool FakeCaptureBackend::watched() const {
    std::lock_guard lock(m_mutex);
    return m_events != nullptr;
}

FakeCaptureBackend::Counts FakeCaptureBackend::counts() const {
    std::lock_guard lock(m_mutex);
    return m_counts;
}

std::vector<std::string> FakeCaptureBackend::opened_ids() const {
    std::lock_guard lock(m_mutex);
    return m_opened_ids;
}

Result<std::vector<Microphone>> FakeCaptureBackend::list_microphones() {
    std::lock_guard lock(m_mutex);
    std::vector<Microphone> list;
    for (const FakeMicrophone& microphone : m_microphones) list.push_back({microphone.id, microphone.name});
    return list;
}

// The caller holds m_mutex. The pointer leads into m_microphones, so it is good only until the
// lock is released or the list is replaced.
const FakeMicrophone* FakeCaptureBackend::find_locked(std::string_view id) const {
    auto it = std::find_if(m_microphones.begin(), m_microphones.end(),
                           [id](const FakeMicrophone& microphone) { return microphone.id == id; });
    return it == m_microphones.end() ? nullptr : &*it;
}

Result<DeviceChoice> FakeCaptureBackend::find_device(std::string_view chosen_id) {
    std::lock_guard lock(m_mutex);
    if (!chosen_id.empty()) {
        if (const FakeMicrophone* chosen = find_locked(chosen_id))
            return DeviceChoice{chosen->id, chosen->bluetooth, false};
    }
    const FakeMicrophone* fallback = find_locked(m_default_id);
    if (!fallback) return fail("finding the default microphone: no microphone is connected");
    // The last field says that the default stands in for a chosen microphone that is missing. With
    // "usb" chosen but unplugged and "mic" as default, the result is "mic" and true; with nothing
    // chosen it is "mic" and false.
    return DeviceChoice{fallback->id, fallback->bluetooth, !chosen_id.empty()};
}

Result<std::unique_ptr<CaptureDevice>> FakeCaptureBackend::open_device(const DeviceChoice& choice,
                                                                       CapturePurpose purpose) {
    std::lock_guard lock(m_mutex);
    if (auto failure = take_failure(m_open_failure)) return fail("opening the microphone: " + *failure);
    // Looked up again because the list may have changed since find_device made the choice.
    const FakeMicrophone* microphone = find_locked(choice.id);
    if (!microphone) return fail("opening the microphone: the device is gone");
    // A memo keeps the native rate up to 48000: 44100 stays 44100 and 96000 becomes 48000. Other
    // purposes get 16000 whatever the device has.
    const std::uint32_t rate =
        purpose == CapturePurpose::Memo ? std::min<std::uint32_t>(microphone->native_rate, 48000) : 16000;
    ++m_counts.opened;
    m_opened_ids.push_back(microphone->id);
    return std::make_unique<Device>(*this, microphone->id, rate, microphone->bluetooth);
}

Result<std::unique_ptr<DeviceWatch>> FakeCaptureBackend::watch_devices(DeviceEvents& events) {
    std::lock_guard lock(m_mutex);
    if (m_watch_failure) return fail(*m_watch_failure);
    m_events = &events;
    return std::make_unique<Watch>(*this);
}

std::optional<std::string> FakeCaptureBackend::take_failure(std::optional<std::string>& slot) {
    std::optional<std::string> failure = std::move(slot);
    // Moving from an optional leaves it holding a moved-from string, so without the reset the next
    // call would fail again.
    slot.reset();
    return failure;
}

}  // namespace orlato

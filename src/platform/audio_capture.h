#pragma once
// Microphones: the list for the settings, opening one, reading its packets,
// and notices of device changes. The adapters (WASAPI on Windows, PulseAudio
// on Linux, a scripted fake for tests) deliver the program's audio format
// (mono, signed 16-bit) at the rate asked for: the system's audio engine
// converts, the program never resamples. The policy around them (keeping a
// stopped microphone ready, the read loop, the silence limit) lives in
// core/audio and is the same on every system.
//
// Errors carry their step and the system's reason: "opening the microphone: "
// + reason, "starting the microphone: " + reason, and so on. The steps are
// "opening the microphone", "reading the format of the microphone",
// "configuring the microphone", "setting up the microphone", "starting the
// microphone", "stopping the microphone", "querying the microphone", "reading
// from the microphone", "waiting for the microphone", "finding the default
// microphone", "listing the microphones", "watching the audio devices",
// "watching for the PC to wake up"; an adapter may use the others its system
// needs ("initializing COM", "creating the capture event", ...).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orlato {

// An entry of the list shown in the settings.
struct Microphone {
    std::string id;    // the system's identifier, stored in the `microphone` setting
    std::string name;  // the name the system shows for it
    bool operator==(const Microphone&) const = default;
};

// The device a `chosen_id` resolves to now.
struct DeviceChoice {
    std::string id;
    bool bluetooth = false;
    // The chosen microphone is not connected and the default one stands in.
    bool chosen_missing = false;
};

// What an opened stream is for: a dictation records at 16,000 samples per
// second; a voice memo at the device's own rate, capped at 48,000.
enum class CapturePurpose { Dictation, Memo };

enum class WaitResult { Signalled, TimedOut };

// One opened microphone. Not started when opened; closed when destroyed.
// Used by one thread at a time (a stream while a dictation runs, otherwise
// the keeper), so implementations need no lock of their own for callers.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;

    virtual const std::string& id() const = 0;
    // Samples per second of the stream.
    virtual std::uint32_t rate() const = 0;
    // Bluetooth microphones are never kept open between dictations, so that a
    // headset can leave its hands-free mode.
    virtual bool bluetooth() const = 0;

    // Discards anything captured before and starts delivering audio.
    virtual Status start() = 0;
    // Stops delivering audio; what was captured stays readable. Stopping a
    // stopped device succeeds.
    virtual Status stop() = 0;
    // Discards what was captured and not read yet. Called on a stopped device.
    virtual Status reset() = 0;

    // Appends the next packet's samples to the queue and returns true, or
    // returns false when no packet is waiting. A packet flagged silent (or
    // without data) appends that many zeros; append_packet does both.
    virtual Result<bool> read_packet(std::vector<std::int16_t>& queue) = 0;
    // Waits until a packet may be there or the time passes.
    virtual Result<WaitResult> wait(std::chrono::milliseconds timeout) = 0;

    // A cheap question to the system about a stopped device, to learn whether
    // it is still usable ("querying the microphone: " + reason).
    virtual Status check() = 0;
};

// Appends a packet's samples, or `frames` zeros when the packet is silent or
// carries no data. For the adapters.
inline void append_packet(std::vector<std::int16_t>& queue, const std::int16_t* data, std::size_t frames,
                          bool silent) {
    if (silent || data == nullptr)
        queue.insert(queue.end(), frames, 0);
    else
        queue.insert(queue.end(), data, data + frames);
}

// Receives the system's notices. Called on a thread of the adapter, never
// while the adapter waits on a caller; implementations only take a short lock.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    // A microphone came, went, changed state, or another became the default.
    virtual void devices_changed() = 0;
    // The PC woke from sleep.
    virtual void resumed() = 0;
    // The notices stopped for good: the connection to the sound service
    // ended (its server restarted or went away). The watch must be destroyed
    // and started again to see further changes. Adapters whose notices cannot
    // end this way never call it.
    virtual void watch_ended() = 0;
};

// Notices keep coming until the watch is destroyed; its destructor waits
// until no call is in progress.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
};

// The system's microphones. Any thread; the adapter serialises as it needs.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // The active microphones with their names; entries without an id or a
    // name are left out.
    virtual Result<std::vector<Microphone>> list_microphones() = 0;
    // The chosen microphone when it is connected and active, else the
    // default one ("finding the default microphone: " + reason).
    virtual Result<DeviceChoice> find_device(std::string_view chosen_id) = 0;
    // Opens the device found by find_device, not started.
    virtual Result<std::unique_ptr<CaptureDevice>> open_device(const DeviceChoice& choice,
                                                               CapturePurpose purpose) = 0;
    // Starts the notices of device changes and of waking from sleep. Fails
    // with the step and reason when they cannot be registered.
    virtual Result<std::unique_ptr<DeviceWatch>> watch_devices(DeviceEvents& events) = 0;
};

// The real microphones of this system. Called by the program entry only.
std::unique_ptr<CaptureBackend> make_capture_backend();

}  // namespace orlato

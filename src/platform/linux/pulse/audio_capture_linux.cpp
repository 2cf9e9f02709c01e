// Microphones on Linux through PulseAudio (or PipeWire's PulseAudio service).
// The server converts whatever the source delivers into the stream's format,
// so a dictation's stream is simply asked for 16 kHz mono signed 16-bit.
//
// Observed with PulseAudio 16: a record stream created corked and uncorked
// later delivers its first fragment within one fragment time (about 20 ms;
// 10 ms from a kept stream). A source remapped from a null sink's monitor is
// the exception: the sink renders in chunks of up to two seconds until some
// stream asks it for a short latency, so the first stream waits that long.
// A corked stream does not keep its source from being suspended, so a kept
// microphone costs nothing while nobody speaks.

#include <atomic>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "platform/audio_capture.h"
#include "platform/linux/pulse/pulse_context.h"
#include "platform/linux/pulse/pulse_queries.h"
#include "platform/linux/pulse/pulse_watch.h"
#include "platform/linux/dbus/sleep_watch.h"

namespace orlato {
namespace {

constexpr const char* k_client_name = "Orlato";
// How much audio the server and this client hold for a reader that is behind.
constexpr std::uint32_t k_room_seconds = 30;

class PulseCaptureDevice final : public CaptureDevice {
public:
    PulseCaptureDevice(std::shared_ptr<PulseContext> context, std::string id, std::uint32_t rate,
                       bool bluetooth)
        : m_context(std::move(context)), m_id(std::move(id)), m_rate(rate), m_bluetooth(bluetooth) {}

    ~PulseCaptureDevice() override {
        if (m_stream == nullptr) return;
        PulseLock lock(*m_context);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    // Creates the record stream, corked, and waits until the server has it.
    Status connect(const char* stream_name) {
        constexpr std::string_view k_step = "opening the microphone";
        PulseLock lock(*m_context);
        const pa_sample_spec spec{PA_SAMPLE_S16NE, m_rate, 1};
        m_stream = pa_stream_new(m_context->context(), stream_name, &spec, nullptr);
        if (m_stream == nullptr) return pulse_failure(k_step, m_context->last_error());
        pa_stream_set_state_callback(m_stream, &PulseCaptureDevice::on_state, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureDevice::on_read, this);
        // Fragments of 10 ms keep the first samples close to the key press.
        // The room is generous because PulseAudio refuses a whole block that
        // does not fit into it, not only the part that overflows: a source
        // remapped from a null sink's monitor hands over its first two
        // seconds at once (see above), and with one second of room that
        // whole block, the first words of the dictation, was dropped (seen
        // on a loaded machine). A session that is busy typing for a moment
        // falls behind the same way; it catches up from what waits here.
        pa_buffer_attr attributes{};
        attributes.maxlength = m_rate * 2 * k_room_seconds;
        attributes.fragsize = m_rate * 2 / 100;
        attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(m_stream, m_id.c_str(), &attributes, flags) < 0)
            return pulse_failure(k_step, m_context->last_error());
        const bool settled = m_context->wait_until([&] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return pulse_failure(k_step, settled ? m_context->last_error() : std::string(k_pulse_no_answer));
        return {};
    }

    const std::string& id() const override { return m_id; }
    std::uint32_t rate() const override { return m_rate; }
    bool bluetooth() const override { return m_bluetooth; }

    Status start() override {
        constexpr std::string_view k_step = "starting the microphone";
        PulseLock lock(*m_context);
        if (auto emptied = empty(k_step); !emptied) return emptied;
        return cork(false, k_step);
    }

    Status stop() override {
        PulseLock lock(*m_context);
        return cork(true, "stopping the microphone");
    }

    Status reset() override {
        PulseLock lock(*m_context);
        return empty("stopping the microphone");
    }

    Result<bool> read_packet(std::vector<std::int16_t>& queue) override {
        constexpr std::string_view k_step = "reading from the microphone";
        PulseLock lock(*m_context);
        if (auto usable = check_stream(k_step); !usable) return std::unexpected(usable.error());
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0)
            return pulse_failure(k_step, m_context->last_error());
        if (bytes == 0) return false;
        const std::size_t frames = bytes / 2;
        if (data == nullptr) {
            // A hole in the stream (the server dropped data): silence.
            append_packet(queue, nullptr, frames, true);
        } else {
            // The server's memory blocks carry no alignment promise for us.
            const std::size_t at = queue.size();
            queue.resize(at + frames);
            std::memcpy(queue.data() + at, data, frames * 2);
        }
        pa_stream_drop(m_stream);
        return true;
    }

    Result<WaitResult> wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(m_wake_mutex);
        const bool signalled = m_wake.wait_for(lock, timeout, [this] { return m_woken; });
        m_woken = false;
        return signalled ? WaitResult::Signalled : WaitResult::TimedOut;
    }

    Status check() override {
        constexpr std::string_view k_step = "querying the microphone";
        PulseLock lock(*m_context);
        if (auto usable = check_stream(k_step); !usable) return usable;
        // A round trip to the server, as the question about the buffer is
        // on Windows: a server that went away shows here.
        if (!m_context->finish(pa_stream_update_timing_info(m_stream, nullptr, nullptr)))
            return pulse_failure(
                k_step, m_context->usable() ? std::string(k_pulse_no_answer) : m_context->last_error());
        return {};
    }

private:
    // With the lock held.
    Status check_stream(std::string_view step) {
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY || !m_context->usable()) {
            const int code = pa_context_errno(m_context->context());
            return pulse_failure(step, pulse_reason(code == PA_OK ? PA_ERR_KILLED : code));
        }
        return {};
    }

    Status cork(bool corked, std::string_view step) {
        if (auto usable = check_stream(step); !usable) return usable;
        if (!m_context->finish(pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr)))
            return pulse_failure(step, m_context->last_error());
        return {};
    }

    // Drops what the server and this client hold for the stream.
    Status empty(std::string_view step) {
        if (auto usable = check_stream(step); !usable) return usable;
        if (!m_context->finish(pa_stream_flush(m_stream, nullptr, nullptr)))
            return pulse_failure(step, m_context->last_error());
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) break;
            pa_stream_drop(m_stream);
        }
        return {};
    }

    void wake_reader() {
        {
            std::lock_guard lock(m_wake_mutex);
            m_woken = true;
        }
        m_wake.notify_all();
    }

    static void on_state(pa_stream*, void* self_pointer) {
        auto* self = static_cast<PulseCaptureDevice*>(self_pointer);
        self->m_context->signal();
        self->wake_reader();  // a failed stream shows at the next read
    }

    static void on_read(pa_stream*, std::size_t, void* self_pointer) {
        static_cast<PulseCaptureDevice*>(self_pointer)->wake_reader();
    }

    std::shared_ptr<PulseContext> m_context;
    std::string m_id;
    std::uint32_t m_rate;
    bool m_bluetooth;
    pa_stream* m_stream = nullptr;

    std::mutex m_wake_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};

// The sound server's device notices and, when a system bus is there,
// logind's wake-up notice. The sleep watch goes first, so that no notice of
// either arrives once the destructor returns.
class LinuxDeviceWatch final : public DeviceWatch {
public:
    LinuxDeviceWatch(std::unique_ptr<DeviceWatch> devices, std::unique_ptr<DeviceWatch> sleep)
        : m_devices(std::move(devices)), m_sleep(std::move(sleep)) {}
    ~LinuxDeviceWatch() override {
        m_sleep.reset();
        m_devices.reset();
    }

private:
    std::unique_ptr<DeviceWatch> m_devices;
    std::unique_ptr<DeviceWatch> m_sleep;
};

class PulseCaptureBackend final : public CaptureBackend {
public:
    Result<std::vector<Microphone>> list_microphones() override {
        constexpr std::string_view k_step = "listing the microphones";
        auto context = connection();
        if (!context) return std::unexpected(wrap_phrase(context.error(), k_step));
        PulseLock lock(**context);
        auto sources = query_sources(**context);
        if (!sources) return std::unexpected(wrap_phrase(sources.error(), k_step));
        std::vector<Microphone> list;
        for (const PulseSourceInfo& source : *sources) {
            if (source.monitor || source.unplugged || source.name.empty() || source.description.empty())
                continue;
            list.push_back({source.name, source.description});
        }
        return list;
    }

    Result<DeviceChoice> find_device(std::string_view chosen_id) override {
        constexpr std::string_view k_step = "finding the default microphone";
        auto context = connection();
        if (!context) return std::unexpected(wrap_phrase(context.error(), k_step));
        PulseLock lock(**context);
        if (!chosen_id.empty()) {
            auto chosen = query_source(**context, chosen_id);
            if (!chosen) return std::unexpected(wrap_phrase(chosen.error(), k_step));
            if (*chosen && !(*chosen)->monitor && !(*chosen)->unplugged)
                return DeviceChoice{(*chosen)->name, (*chosen)->bluetooth, false};
        }
        auto server = query_server(**context);
        if (!server) return std::unexpected(wrap_phrase(server.error(), k_step));
        std::optional<PulseSourceInfo> fallback;
        if (!server->default_source.empty()) {
            auto found = query_source(**context, server->default_source);
            if (!found) return std::unexpected(wrap_phrase(found.error(), k_step));
            fallback = std::move(*found);
        }
        // With no microphone at all the server names the monitor of an output
        // as the default source; recording the speakers is never what the
        // user meant.
        if (!fallback || fallback->monitor) return pulse_failure(k_step, "no microphone is connected");
        return DeviceChoice{fallback->name, fallback->bluetooth, !chosen_id.empty()};
    }

    Result<std::unique_ptr<CaptureDevice>> open_device(const DeviceChoice& choice,
                                                       CapturePurpose purpose) override {
        auto context = connection();
        if (!context) return std::unexpected(wrap_phrase(context.error(), "opening the microphone"));
        std::uint32_t rate = 16000;
        if (purpose == CapturePurpose::Memo) {
            PulseLock lock(**context);
            auto source = query_source(**context, choice.id);
            if (!source)
                return std::unexpected(wrap_phrase(source.error(), "reading the format of the microphone"));
            if (*source && (*source)->rate != 0) rate = std::min<std::uint32_t>((*source)->rate, 48000);
        }
        auto device = std::make_unique<PulseCaptureDevice>(*context, choice.id, rate, choice.bluetooth);
        const char* name = purpose == CapturePurpose::Memo ? "Voice memo" : "Dictation";
        if (auto connected = device->connect(name); !connected) return std::unexpected(connected.error());
        return device;
    }

    Result<std::unique_ptr<DeviceWatch>> watch_devices(DeviceEvents& events) override {
        auto devices = start_pulse_watch(events);
        if (!devices) return std::unexpected(devices.error());
        // Many desktops (containers, some minimal systems) have no system bus
        // or no logind. The devices are still watched through the sound
        // server, which reports the devices it reopens after a wake-up.
        auto sleep = start_sleep_watch(events);
        if (!sleep) {
            static std::atomic<bool> logged{false};
            if (!logged.exchange(true)) log("the PC waking from sleep is not watched: " + sleep.error().text);
            return std::move(*devices);
        }
        return std::make_unique<LinuxDeviceWatch>(std::move(*devices), std::move(*sleep));
    }

private:
    // The shared connection, made again when the server went away.
    Result<std::shared_ptr<PulseContext>> connection() {
        std::lock_guard lock(m_mutex);
        if (m_context) {
            PulseLock pulse(*m_context);
            if (m_context->usable()) return m_context;
        }
        auto context = PulseContext::connect(k_client_name);
        if (!context) return std::unexpected(context.error());
        m_context = *context;
        return m_context;
    }

    std::mutex m_mutex;
    std::shared_ptr<PulseContext> m_context;
};

}  // namespace

std::unique_ptr<CaptureBackend> make_capture_backend() {
    return std::make_unique<PulseCaptureBackend>();
}

}  // namespace orlato

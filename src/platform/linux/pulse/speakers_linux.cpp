// The default output for the ready and stop sounds, through PulseAudio. The
// stream is stereo signed 16-bit at the output's own rate, so the server
// passes the sound through without resampling.
//
// The stream starts playing as soon as one frame is in its buffer (prebuf of
// one frame), and pauses by itself when a sound has run out; the next sound
// written then starts at once from its beginning. With the default prebuf (a
// full buffer) a 110 ms sound in a 500 ms buffer would never start.

#include <mutex>
#include <vector>

#include "platform/linux/pulse/pulse_context.h"
#include "platform/linux/pulse/pulse_queries.h"
#include "platform/speakers.h"

namespace orlato {
namespace {

constexpr std::uint32_t k_frame_bytes = 4;  // two channels of 16 bits

std::unexpected<Error> speaker_failure(std::string_view step, std::string_view reason) {
    return fail(std::string(step) + " failed: " + std::string(reason));
}

class PulseSpeakerStream final : public SpeakerStream {
public:
    PulseSpeakerStream(std::shared_ptr<PulseContext> context, std::string endpoint_id, std::uint32_t rate)
        : m_context(std::move(context)), m_endpoint_id(std::move(endpoint_id)), m_rate(rate) {}

    ~PulseSpeakerStream() override {
        if (m_stream == nullptr) return;
        PulseLock lock(*m_context);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    Status connect() {
        constexpr std::string_view k_step = "configuring the speakers";
        PulseLock lock(*m_context);
        const pa_sample_spec spec{PA_SAMPLE_S16NE, m_rate, 2};
        m_stream = pa_stream_new(m_context->context(), "Orlato sounds", &spec, nullptr);
        if (m_stream == nullptr) return speaker_failure(k_step, m_context->last_error());
        pa_stream_set_state_callback(
            m_stream, [](pa_stream*, void* self) { static_cast<PulseContext*>(self)->signal(); },
            m_context.get());
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = m_rate / 2 * k_frame_bytes;  // half a second
        attributes.prebuf = k_frame_bytes;
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(m_stream, m_endpoint_id.c_str(), &attributes, PA_STREAM_START_CORKED,
                                       nullptr, nullptr) < 0)
            return speaker_failure(k_step, m_context->last_error());
        const bool settled = m_context->wait_until([&] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return speaker_failure(k_step,
                                   settled ? m_context->last_error() : std::string(k_pulse_no_answer));
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
        if (granted == nullptr)
            return speaker_failure("sizing the stream to the speakers", m_context->last_error());
        m_buffer_frames = granted->tlength / k_frame_bytes;
        return {};
    }

    const std::string& endpoint_id() const override { return m_endpoint_id; }
    std::uint32_t rate() const override { return m_rate; }
    std::uint32_t buffer_frames() const override { return m_buffer_frames; }

    Status start() override { return cork(false, "starting the speakers"); }
    Status stop() override { return cork(true, "stopping the speakers"); }

    Status flush() override {
        constexpr std::string_view k_step = "emptying the speakers";
        PulseLock lock(*m_context);
        if (auto usable = check(k_step); !usable) return usable;
        if (!m_context->finish(pa_stream_flush(m_stream, nullptr, nullptr)))
            return speaker_failure(k_step, m_context->last_error());
        return {};
    }

    Result<std::uint32_t> padding() override {
        constexpr std::string_view k_step = "asking how much the speakers have left";
        PulseLock lock(*m_context);
        if (auto usable = check(k_step); !usable) return std::unexpected(usable.error());
        const std::size_t writable = pa_stream_writable_size(m_stream);
        if (writable == static_cast<std::size_t>(-1)) return speaker_failure(k_step, m_context->last_error());
        const auto free_frames = static_cast<std::uint32_t>(writable / k_frame_bytes);
        return free_frames >= m_buffer_frames ? 0 : m_buffer_frames - free_frames;
    }

    Status write(std::span<const std::int16_t> mono) override {
        std::vector<std::int16_t> stereo(mono.size() * 2);
        for (std::size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
        PulseLock lock(*m_context);
        if (auto usable = check("handing a sound to the speakers"); !usable) return usable;
        if (pa_stream_write(m_stream, stereo.data(), stereo.size() * sizeof(std::int16_t), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            return speaker_failure("handing a sound to the speakers", m_context->last_error());
        return {};
    }

private:
    // With the lock held.
    Status check(std::string_view step) {
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY || !m_context->usable()) {
            const int code = pa_context_errno(m_context->context());
            return speaker_failure(step, pulse_reason(code == PA_OK ? PA_ERR_KILLED : code));
        }
        return {};
    }

    Status cork(bool corked, std::string_view step) {
        PulseLock lock(*m_context);
        if (auto usable = check(step); !usable) return usable;
        if (!m_context->finish(pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr)))
            return speaker_failure(step, m_context->last_error());
        return {};
    }

    std::shared_ptr<PulseContext> m_context;
    std::string m_endpoint_id;
    std::uint32_t m_rate;
    std::uint32_t m_buffer_frames = 0;
    pa_stream* m_stream = nullptr;
};

class PulseSpeakerOutput final : public SpeakerOutput {
public:
    Result<std::unique_ptr<SpeakerStream>> open() override {
        auto context = connection();
        if (!context) return std::unexpected(wrap(context.error(), "opening the speakers"));
        std::string sink;
        std::uint32_t rate = 0;
        {
            PulseLock lock(**context);
            auto server = query_server(**context);
            if (!server) return std::unexpected(wrap(server.error(), "finding the speakers"));
            if (server->default_sink.empty())
                return speaker_failure("finding the speakers", "no output device");
            sink = server->default_sink;
            auto sink_rate = query_sink_rate(**context, sink);
            if (!sink_rate)
                return std::unexpected(wrap(sink_rate.error(), "asking for the format of the speakers"));
            rate = *sink_rate;
        }
        auto stream = std::make_unique<PulseSpeakerStream>(*context, sink, rate);
        if (auto connected = stream->connect(); !connected) return std::unexpected(connected.error());
        return stream;
    }

    Result<std::string> default_endpoint_id() override {
        auto context = connection();
        if (!context) return std::unexpected(wrap(context.error(), "finding the speakers"));
        PulseLock lock(**context);
        auto server = query_server(**context);
        if (!server) return std::unexpected(wrap(server.error(), "finding the speakers"));
        return server->default_sink;
    }

private:
    Result<std::shared_ptr<PulseContext>> connection() {
        if (m_context) {
            PulseLock lock(*m_context);
            if (m_context->usable()) return m_context;
        }
        auto context = PulseContext::connect("Orlato sounds");
        if (!context) return std::unexpected(context.error());
        m_context = *context;
        return m_context;
    }

    std::shared_ptr<PulseContext> m_context;
};

}  // namespace

std::unique_ptr<SpeakerOutput> make_speaker_output() {
    return std::make_unique<PulseSpeakerOutput>();
}

}  // namespace orlato

// The default output device for the ready and stop sounds, through WASAPI in
// shared mode. The stream is stereo signed 16-bit at the rate of the device's
// mix format, so the engine only converts the sample format; the sounds are
// synthesized at that rate. The stream is not event-driven: a sound is one
// write into a half-second buffer, which holds the whole 110 ms sound.
//
// Used only by the sound thread. COM comes from the process-wide apartment
// (com_util.h), which makes the thread a member of it.
//
// Observed under Wine 8 with PulseAudio: a stream that runs dry after a sound
// stalls in PulseAudio and holds back the rest of the sound until something
// is written again; Windows plays silence instead. Nothing here works around
// it: silence written after each sound would queue the next sound behind it
// on Windows.

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include "platform/speakers.h"
#include "platform/win32/com_util.h"
#include "platform/win32/mm_device_win32.h"

namespace orlato {
namespace {

// Half a second in units of 100 ns.
constexpr REFERENCE_TIME k_buffer_duration = 5'000'000;
constexpr DWORD k_stream_flags = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
constexpr WORD k_channels = 2;
constexpr WORD k_frame_bytes = k_channels * sizeof(std::int16_t);

constexpr std::string_view k_finding = "finding the speakers";

class WasapiSpeakerStream final : public SpeakerStream {
public:
    WasapiSpeakerStream(std::string endpoint_id, std::uint32_t rate, std::uint32_t buffer_frames,
                        ComPtr<IAudioClient> client, ComPtr<IAudioRenderClient> render)
        : m_endpoint_id(std::move(endpoint_id)),
          m_rate(rate),
          m_buffer_frames(buffer_frames),
          m_client(std::move(client)),
          m_render(std::move(render)) {}

    ~WasapiSpeakerStream() override {
        // Stopping a stopped stream is harmless; releasing a running one
        // would cut the sound anyway.
        m_client->Stop();
    }

    const std::string& endpoint_id() const override { return m_endpoint_id; }
    std::uint32_t rate() const override { return m_rate; }
    std::uint32_t buffer_frames() const override { return m_buffer_frames; }

    Status start() override {
        if (HRESULT result = m_client->Start(); FAILED(result)) return com_step_failed("starting the speakers", result);
        return {};
    }

    Status stop() override {
        if (HRESULT result = m_client->Stop(); FAILED(result)) return com_step_failed("stopping the speakers", result);
        return {};
    }

    Status flush() override {
        if (HRESULT result = m_client->Reset(); FAILED(result)) return com_step_failed("emptying the speakers", result);
        return {};
    }

    Result<std::uint32_t> padding() override {
        UINT32 frames = 0;
        if (HRESULT result = m_client->GetCurrentPadding(&frames); FAILED(result))
            return com_step_failed("asking how much the speakers have left", result);
        return frames;
    }

    Status write(std::span<const std::int16_t> mono) override {
        if (mono.empty()) return {};
        const auto frames = static_cast<UINT32>(mono.size());
        BYTE* data = nullptr;
        if (HRESULT result = m_render->GetBuffer(frames, &data); FAILED(result))
            return com_step_failed("getting room for a sound", result);
        // The buffer is the engine's memory, with no alignment promised for
        // our sample type: bytes are written one frame at a time.
        for (std::size_t i = 0; i < mono.size(); ++i) {
            const auto sample = static_cast<std::uint16_t>(mono[i]);
            const BYTE low = static_cast<BYTE>(sample & 0xFF);
            const BYTE high = static_cast<BYTE>(sample >> 8);
            BYTE* frame = data + i * k_frame_bytes;
            frame[0] = frame[2] = low;
            frame[1] = frame[3] = high;
        }
        if (HRESULT result = m_render->ReleaseBuffer(frames, 0); FAILED(result))
            return com_step_failed("handing a sound to the speakers", result);
        return {};
    }

private:
    std::string m_endpoint_id;
    std::uint32_t m_rate;
    std::uint32_t m_buffer_frames;
    ComPtr<IAudioClient> m_client;
    ComPtr<IAudioRenderClient> m_render;
};

class WasapiSpeakerOutput final : public SpeakerOutput {
public:
    Result<std::unique_ptr<SpeakerStream>> open() override {
        ComPtr<IMMDevice> device;
        if (auto found = default_device(device); !found) return std::unexpected(found.error());
        // Windows gives every endpoint an id; should one have none, the
        // sounds still play, only a change of the default is not noticed.
        std::string id = endpoint_id(device.get()).value_or(std::string());

        ComPtr<IAudioClient> client;
        if (HRESULT result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
            FAILED(result))
            return com_step_failed("opening the speakers", result);
        WAVEFORMATEX* mix = nullptr;
        if (HRESULT result = client->GetMixFormat(&mix); FAILED(result))
            return com_step_failed("asking for the format of the speakers", result);
        const DWORD rate = mix != nullptr ? mix->nSamplesPerSec : 0;
        CoTaskMemFree(mix);

        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = k_channels;
        format.nSamplesPerSec = rate;
        format.nAvgBytesPerSec = rate * k_frame_bytes;
        format.nBlockAlign = k_frame_bytes;
        format.wBitsPerSample = 16;
        format.cbSize = 0;
        if (HRESULT result =
                client->Initialize(AUDCLNT_SHAREMODE_SHARED, k_stream_flags, k_buffer_duration, 0, &format, nullptr);
            FAILED(result))
            return com_step_failed("configuring the speakers", result);
        UINT32 buffer_frames = 0;
        if (HRESULT result = client->GetBufferSize(&buffer_frames); FAILED(result))
            return com_step_failed("sizing the stream to the speakers", result);
        ComPtr<IAudioRenderClient> render;
        if (HRESULT result = client->GetService(__uuidof(IAudioRenderClient), render.put_void()); FAILED(result))
            return com_step_failed("setting up the speakers", result);
        return std::make_unique<WasapiSpeakerStream>(std::move(id), rate, buffer_frames, std::move(client),
                                                     std::move(render));
    }

    Result<std::string> default_endpoint_id() override {
        ComPtr<IMMDevice> device;
        if (auto found = default_device(device); !found) return std::unexpected(found.error());
        return endpoint_id(device.get()).value_or(std::string());
    }

private:
    // The default output device for the console role.
    static Status default_device(ComPtr<IMMDevice>& device) {
        if (HRESULT result = ensure_process_com(); FAILED(result))
            return com_step_failed(k_initializing_com, result);
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (HRESULT result = create_device_enumerator(enumerator); FAILED(result))
            return com_step_failed("creating the device enumerator", result);
        if (HRESULT result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()); FAILED(result))
            return com_step_failed(k_finding, result);
        return {};
    }
};

}  // namespace

std::unique_ptr<SpeakerOutput> make_speaker_output() { return std::make_unique<WasapiSpeakerOutput>(); }

}  // namespace orlato

// Microphones on Windows through the audio session interface (WASAPI) in
// shared mode, event-driven. The stream is asked for mono signed 16-bit PCM
// at the program's rate with AUTOCONVERTPCM, so the audio engine converts and
// resamples whatever the device delivers; the program never does.
//
// COM: the process keeps one multithreaded apartment for its whole run
// (ensure_process_com), because a device opened by a dictation thread is
// later checked and closed by the keeper thread. Listing the microphones for
// the settings, which may run on a window thread in the single-threaded mode,
// initialises COM for that call only.

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>

#include "platform/audio_format.h"
#include "platform/audio_capture.h"
#include "platform/win32/com_util.h"
#include "platform/win32/device_watch_win32.h"
#include "platform/win32/mm_device_win32.h"

namespace orlato {
namespace {

// One second of buffer, in units of 100 ns: a dictation may fall behind by
// that much before the engine drops audio.
constexpr REFERENCE_TIME k_buffer_duration = 10'000'000;
constexpr DWORD k_stream_flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                 AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;

constexpr std::string_view k_creating_enumerator = "creating the device enumerator";
constexpr std::string_view k_opening = "opening the microphone";
constexpr std::string_view k_querying = "querying the microphone";

std::unexpected<Error> win32_failure(std::string_view step, DWORD code) {
    return com_failure(step, HRESULT_FROM_WIN32(code != 0 ? code : ERROR_GEN_FAILURE));
}

bool is_active_capture_endpoint(IMMDevice* device) {
    DWORD state = 0;
    if (FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) return false;
    // An id stored in the settings could name an output device after a
    // hand-edit; recording from it is never what was meant.
    ComPtr<IMMEndpoint> endpoint;
    if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), endpoint.put_void()))) return false;
    EDataFlow flow = eRender;
    return SUCCEEDED(endpoint->GetDataFlow(&flow)) && flow == eCapture;
}

class WasapiCaptureDevice final : public CaptureDevice {
public:
    WasapiCaptureDevice(std::string id, std::uint32_t rate, bool bluetooth)
        : m_id(std::move(id)), m_rate(rate), m_bluetooth(bluetooth) {}

    ~WasapiCaptureDevice() override {
        if (m_client && m_started) m_client->Stop();
        m_capture.reset();
        m_client.reset();
        if (m_event != nullptr) CloseHandle(m_event);
    }

    WasapiCaptureDevice(const WasapiCaptureDevice&) = delete;
    WasapiCaptureDevice& operator=(const WasapiCaptureDevice&) = delete;

    // Activates the audio client on the endpoint and sets up the stream.
    Status open(IMMDevice* device, CapturePurpose purpose) {
        if (HRESULT result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, m_client.put_void());
            FAILED(result))
            return com_failure(k_opening, result);
        if (purpose == CapturePurpose::Memo) {
            WAVEFORMATEX* mix = nullptr;
            if (HRESULT result = m_client->GetMixFormat(&mix); FAILED(result))
                return com_failure("reading the format of the microphone", result);
            const DWORD device_rate = mix != nullptr ? mix->nSamplesPerSec : 0;
            CoTaskMemFree(mix);
            m_rate = device_rate == 0 ? k_sample_rate : std::min<std::uint32_t>(device_rate, k_max_memo_rate);
        }
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = m_rate;
        format.nAvgBytesPerSec = m_rate * k_bytes_per_sample;
        format.nBlockAlign = k_bytes_per_sample;
        format.wBitsPerSample = k_bits_per_sample;
        format.cbSize = 0;
        if (HRESULT result =
                m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, k_stream_flags, k_buffer_duration, 0, &format, nullptr);
            FAILED(result))
            return com_failure("configuring the microphone", result);
        // Auto-reset: each wait consumes one signal, so a packet that arrives
        // between a read and the next wait is never missed nor counted twice.
        m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (m_event == nullptr) return win32_failure("creating the capture event", GetLastError());
        constexpr std::string_view k_setting_up = "setting up the microphone";
        if (HRESULT result = m_client->SetEventHandle(m_event); FAILED(result)) return com_failure(k_setting_up, result);
        if (HRESULT result = m_client->GetService(__uuidof(IAudioCaptureClient), m_capture.put_void()); FAILED(result))
            return com_failure(k_setting_up, result);
        return {};
    }

    const std::string& id() const override { return m_id; }
    std::uint32_t rate() const override { return m_rate; }
    bool bluetooth() const override { return m_bluetooth; }

    Status start() override {
        constexpr std::string_view k_step = "starting the microphone";
        if (m_started) {
            if (HRESULT result = m_client->Stop(); FAILED(result)) return com_failure(k_step, result);
            m_started = false;
        }
        // Reset works only on a stopped stream; it drops what the engine
        // captured before, such as the end of the previous dictation.
        if (HRESULT result = m_client->Reset(); FAILED(result)) return com_failure(k_step, result);
        if (HRESULT result = m_client->Start(); FAILED(result)) return com_failure(k_step, result);
        m_started = true;
        return {};
    }

    Status stop() override {
        // Stopping a stopped stream gives S_FALSE, which is success.
        if (HRESULT result = m_client->Stop(); FAILED(result)) return com_failure("stopping the microphone", result);
        m_started = false;
        return {};
    }

    Status reset() override {
        if (HRESULT result = m_client->Reset(); FAILED(result)) return com_failure("stopping the microphone", result);
        return {};
    }

    Result<bool> read_packet(std::vector<std::int16_t>& queue) override {
        UINT32 packet = 0;
        if (HRESULT result = m_capture->GetNextPacketSize(&packet); FAILED(result))
            return com_failure(k_querying, result);
        if (packet == 0) return false;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        const HRESULT got = m_capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(got)) return com_failure("reading from the microphone", got);
        // AUDCLNT_S_BUFFER_EMPTY: nothing after all, and nothing to release.
        if (got == AUDCLNT_S_BUFFER_EMPTY) return false;
        // The engine's buffers are aligned for the sample format.
        append_packet(queue, reinterpret_cast<const std::int16_t*>(data), frames,
                      (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
        if (HRESULT result = m_capture->ReleaseBuffer(frames); FAILED(result))
            return com_failure("releasing the microphone buffer", result);
        return true;
    }

    Result<WaitResult> wait(std::chrono::milliseconds timeout) override {
        const auto milliseconds = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
        switch (WaitForSingleObject(m_event, milliseconds)) {
        case WAIT_OBJECT_0:
            return WaitResult::Signalled;
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return win32_failure("waiting for the microphone", GetLastError());
        }
    }

    Status check() override {
        // A device that was unplugged, disabled or taken over answers with
        // AUDCLNT_E_DEVICE_INVALIDATED here.
        UINT32 padding = 0;
        if (HRESULT result = m_client->GetCurrentPadding(&padding); FAILED(result))
            return com_failure(k_querying, result);
        return {};
    }

private:
    std::string m_id;
    std::uint32_t m_rate;
    bool m_bluetooth;
    ComPtr<IAudioClient> m_client;
    ComPtr<IAudioCaptureClient> m_capture;
    HANDLE m_event = nullptr;
    bool m_started = false;
};

class WasapiCaptureBackend final : public CaptureBackend {
public:
    Result<std::vector<Microphone>> list_microphones() override {
        ComScope com;
        if (FAILED(com.result())) return com_failure(k_initializing_com, com.result());
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (HRESULT result = create_device_enumerator(enumerator); FAILED(result))
            return com_failure(k_creating_enumerator, result);
        ComPtr<IMMDeviceCollection> collection;
        if (HRESULT result = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put());
            FAILED(result))
            return com_failure("listing the microphones", result);
        UINT count = 0;
        if (HRESULT result = collection->GetCount(&count); FAILED(result))
            return com_failure("counting the microphones", result);
        std::vector<Microphone> list;
        for (UINT i = 0; i < count; ++i) {
            ComPtr<IMMDevice> device;
            if (FAILED(collection->Item(i, device.put()))) continue;
            std::optional<std::string> id = endpoint_id(device.get());
            if (!id) continue;
            std::string name = endpoint_text_property(device.get(), k_device_friendly_name);
            if (name.empty()) continue;
            list.push_back({std::move(*id), std::move(name)});
        }
        return list;
    }

    Result<DeviceChoice> find_device(std::string_view chosen_id) override {
        if (HRESULT result = ensure_process_com(); FAILED(result)) return com_failure(k_initializing_com, result);
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (HRESULT result = create_device_enumerator(enumerator); FAILED(result))
            return com_failure(k_creating_enumerator, result);
        if (!chosen_id.empty()) {
            ComPtr<IMMDevice> chosen;
            if (SUCCEEDED(enumerator->GetDevice(widen(chosen_id).c_str(), chosen.put())) &&
                is_active_capture_endpoint(chosen.get())) {
                if (std::optional<std::string> id = endpoint_id(chosen.get()))
                    return DeviceChoice{std::move(*id), endpoint_is_bluetooth(chosen.get()), false};
            }
        }
        ComPtr<IMMDevice> fallback;
        if (HRESULT result = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, fallback.put()); FAILED(result))
            return com_failure("finding the default microphone", result);
        std::optional<std::string> id = endpoint_id(fallback.get());
        if (!id) return fail("the microphone has no identifier in Windows");
        return DeviceChoice{std::move(*id), endpoint_is_bluetooth(fallback.get()), !chosen_id.empty()};
    }

    Result<std::unique_ptr<CaptureDevice>> open_device(const DeviceChoice& choice, CapturePurpose purpose) override {
        if (HRESULT result = ensure_process_com(); FAILED(result)) return com_failure(k_initializing_com, result);
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (HRESULT result = create_device_enumerator(enumerator); FAILED(result))
            return com_failure(k_creating_enumerator, result);
        ComPtr<IMMDevice> endpoint;
        if (HRESULT result = enumerator->GetDevice(widen(choice.id).c_str(), endpoint.put()); FAILED(result))
            return com_failure(k_opening, result);
        auto device = std::make_unique<WasapiCaptureDevice>(choice.id, k_sample_rate, choice.bluetooth);
        if (auto opened = device->open(endpoint.get(), purpose); !opened) return std::unexpected(opened.error());
        return device;
    }

    Result<std::unique_ptr<DeviceWatch>> watch_devices(DeviceEvents& events) override {
        return start_device_watch(events);
    }
};

}  // namespace

std::unique_ptr<CaptureBackend> make_capture_backend() { return std::make_unique<WasapiCaptureBackend>(); }

}  // namespace orlato

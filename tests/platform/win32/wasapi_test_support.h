#pragma once
// Helpers for the audio adapter tests under Wine. Wine's audio goes to the
// PulseAudio server that scripts/desktop-env.sh starts: its null sink
// "Microphone-feed" is remapped into the default microphone, and its
// "Speakers" sink has a monitor that Wine lists as a capture device. So a
// test can feed the microphone by playing into Microphone-feed, and hear the
// speakers by recording their monitor, all from the Windows side (a Windows
// program under Wine cannot start Linux programs such as pacat usefully).

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/com_util.h"
#include "platform/win32/mm_device_win32.h"

namespace orlato::testing_support {

inline constexpr const char* k_no_pulse =
    "needs the test PulseAudio server of scripts/desktop-env.sh (PULSE_SERVER is not set)";

inline bool test_pulse_server_present() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

// Held by each test that plays or records: ctest may run the test programs
// side by side, and two tones in the same sink, or a sound heard by another
// test's recorder, would spoil both tests. A named mutex is seen by every
// program of the Wine prefix; one left by a killed program counts as free.
class AudioTestLock {
public:
    AudioTestLock() : m_mutex(CreateMutexW(nullptr, FALSE, L"Local\\orlato-wasapi-tests")) {
        if (m_mutex == nullptr) return;
        const DWORD waited = WaitForSingleObject(m_mutex, 60'000);
        m_owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~AudioTestLock() {
        if (m_owned) ReleaseMutex(m_mutex);
        if (m_mutex != nullptr) CloseHandle(m_mutex);
    }
    AudioTestLock(const AudioTestLock&) = delete;
    AudioTestLock& operator=(const AudioTestLock&) = delete;
    bool owned() const { return m_owned; }

private:
    HANDLE m_mutex;
    bool m_owned = false;
};

// The active endpoint of the direction whose friendly name is `name`.
inline std::optional<std::string> endpoint_named(EDataFlow flow, const std::string& name) {
    if (FAILED(ensure_process_com())) return std::nullopt;
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(create_device_enumerator(enumerator))) return std::nullopt;
    ComPtr<IMMDeviceCollection> collection;
    if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.put())))
        return std::nullopt;
    UINT count = 0;
    collection->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> device;
        if (FAILED(collection->Item(i, device.put()))) continue;
        if (endpoint_text_property(device.get(), k_device_friendly_name) == name)
            return endpoint_id(device.get());
    }
    return std::nullopt;
}

// The endpoints of the test PulseAudio server's fed microphone: the output
// that feeds it and the microphone itself.
struct FedMicrophone {
    std::string feed;
    std::string microphone;
};

// The fed microphone, or why a test that needs it has to be skipped.
inline std::optional<FedMicrophone> fed_microphone(std::string& missing) {
    if (!test_pulse_server_present()) {
        missing = k_no_pulse;
        return std::nullopt;
    }
    std::optional<std::string> feed = endpoint_named(eRender, "Microphone-feed");
    std::optional<std::string> microphone = endpoint_named(eCapture, "Virtual-microphone");
    if (!feed || !microphone) {
        missing = "the PulseAudio server lacks the devices of scripts/desktop-env.sh";
        return std::nullopt;
    }
    return FedMicrophone{*feed, *microphone};
}

// Plays a sine tone into an output endpoint on a thread of its own, topping
// the buffer up every 10 ms until it is destroyed.
class ToneFeeder {
public:
    static constexpr std::uint32_t k_rate = 16000;

    ToneFeeder(const std::string& endpoint, double frequency, double amplitude)
        : m_frequency(frequency), m_amplitude(amplitude) {
        ComPtr<IMMDeviceEnumerator> enumerator;
        ComPtr<IMMDevice> device;
        if (FAILED(ensure_process_com()) || FAILED(create_device_enumerator(enumerator)) ||
            FAILED(enumerator->GetDevice(widen(endpoint).c_str(), device.put())) ||
            FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, m_client.put_void())))
            return;
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, k_rate, k_rate * 2, 2, 16, 0};
        if (FAILED(m_client->Initialize(
                AUDCLNT_SHAREMODE_SHARED,
                AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY, 2'000'000, 0,
                &format, nullptr)) ||
            FAILED(m_client->GetBufferSize(&m_buffer_frames)) ||
            FAILED(m_client->GetService(__uuidof(IAudioRenderClient), m_render.put_void())))
            return;
        top_up();
        if (FAILED(m_client->Start())) return;
        m_running = true;
        m_thread = std::thread([this] {
            while (!m_quit.load()) {
                top_up();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~ToneFeeder() {
        m_quit = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_running) m_client->Stop();
    }
    ToneFeeder(const ToneFeeder&) = delete;
    ToneFeeder& operator=(const ToneFeeder&) = delete;

    bool running() const { return m_running; }

private:
    void top_up() {
        UINT32 padding = 0;
        if (FAILED(m_client->GetCurrentPadding(&padding)) || padding >= m_buffer_frames) return;
        const UINT32 frames = m_buffer_frames - padding;
        BYTE* data = nullptr;
        if (FAILED(m_render->GetBuffer(frames, &data))) return;
        for (UINT32 i = 0; i < frames; ++i, ++m_position) {
            const double value = m_amplitude * std::sin(2 * 3.14159265358979 * m_frequency *
                                                        static_cast<double>(m_position) / k_rate);
            const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value)));
            data[2 * i] = static_cast<BYTE>(sample & 0xFF);
            data[2 * i + 1] = static_cast<BYTE>(sample >> 8);
        }
        m_render->ReleaseBuffer(frames, 0);
    }

    double m_frequency;
    double m_amplitude;
    ComPtr<IAudioClient> m_client;
    ComPtr<IAudioRenderClient> m_render;
    UINT32 m_buffer_frames = 0;
    std::uint64_t m_position = 0;
    bool m_running = false;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// The largest magnitude in the samples.
inline int peak_of(std::span<const std::int16_t> samples) {
    int peak = 0;
    for (std::int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

// The frequency between 100 and 3,000 Hz (in 1 Hz steps) with the most
// energy in the samples, by a plain Fourier sum at each candidate.
inline double dominant_frequency(std::span<const std::int16_t> samples, std::uint32_t rate) {
    double best_frequency = 0;
    double best_power = -1;
    for (int frequency = 100; frequency <= 3000; ++frequency) {
        const double step = 2 * 3.14159265358979 * frequency / rate;
        double re = 0;
        double im = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            re += samples[i] * std::cos(step * static_cast<double>(i));
            im += samples[i] * std::sin(step * static_cast<double>(i));
        }
        const double power = re * re + im * im;
        if (power > best_power) {
            best_power = power;
            best_frequency = frequency;
        }
    }
    return best_frequency;
}

// The index of the first sample whose magnitude reaches the level, or
// nothing.
inline std::optional<std::size_t> first_at_least(std::span<const std::int16_t> samples, int level) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(static_cast<int>(samples[i])) >= level) return i;
    return std::nullopt;
}

}  // namespace orlato::testing_support

/*
 * Runs two one-shot audio jobs that hand the first error back to the caller. Recording pulls
 * blocks from a stream and keeps only a sample count and a peak. Encoding holds the whole WAV in
 * memory and reads it twice: once to measure the gain, then again as the encoder pulls samples.
 */
#include "core/audio/audio_tools.h"

#include <algorithm>
#include <vector>

#include "base/path_text.h"
#include "platform/audio_format.h"
#include "core/audio/capture_session.h"
#include "core/audio/loudness.h"
#include "core/audio/microphone_stream.h"
#include "core/audio/wav.h"

namespace orlato {

Status run_mic_tool(CaptureBackend& backend, const ToolPrint& print) {
    constexpr std::size_t k_wanted = 3 * k_sample_rate;
    // Declared before the stream, so it is destroyed after it on every return path.
    CaptureSession session;
    session.stop_after_silence = 0;  // three seconds of silence are a result, not a reason to stop
    auto stream = MicrophoneStream::open_direct(backend, "", CapturePurpose::Dictation, session);
    if (!stream) return std::unexpected(stream.error());
    print("recording 3 seconds from the default microphone; say something");
    std::vector<std::int16_t> block(k_block_samples);
    std::size_t total = 0;
    std::uint32_t peak = 0;
    while (total < k_wanted) {
        auto got = (*stream)->read(block);
        if (!got) return std::unexpected(got.error());
        // A stream that ends early is no error; the summary covers what arrived.
        if (*got == 0) break;
        total += *got;
        for (std::size_t i = 0; i < *got; ++i) peak = std::max(peak, sample_magnitude(block[i]));
    }
    stream->reset();  // stops and closes the microphone
    print("captured " + std::to_string(total) + " samples at " + std::to_string(k_sample_rate) +
          " Hz; peak level " + std::to_string(peak * 100 / 32767) + "%");
    return {};
}

Status run_encode_tool(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                       Mp3Encoder& encoder, const ToolPrint& print) {
    auto samples = read_wav(wav);
    if (!samples) return std::unexpected(samples.error());
    LevelMeter meter(k_sample_rate);
    meter.add(*samples);
    const float gain = measure_gain(meter);
    std::size_t position = 0;
    // The position lives outside the callback, so each call continues where the last one stopped.
    // With 1000 samples and a 600-sample buffer the calls return 600, 400, then 0.
    const SampleSource source = [&](std::span<std::int16_t> buffer) -> Result<std::size_t> {
        const std::size_t count = std::min(buffer.size(), samples->size() - position);
        for (std::size_t i = 0; i < count; ++i) buffer[i] = apply_gain((*samples)[position + i], gain);
        position += count;
        return count;
    };
    if (auto encoded = encoder.encode_mp3(mp3, k_sample_rate, source); !encoded) return encoded;
    print("wrote " + path_to_utf8(mp3));
    return {};
}

}  // namespace orlato

#pragma once
// The program's one audio format: mono, signed 16-bit samples, 16,000 per
// second, little-endian when stored as bytes. The operating system's audio
// engine converts whatever a microphone delivers into it, so nothing in the
// program resamples. Voice memos are the one exception: they record at the
// device's own rate (at most 48,000) and the encoder converts.

#include <cstddef>
#include <cstdint>

namespace orlato {

inline constexpr std::uint32_t k_sample_rate = 16000;
inline constexpr std::uint32_t k_channels = 1;
inline constexpr std::uint32_t k_bits_per_sample = 16;
inline constexpr std::uint32_t k_bytes_per_sample = 2;

// The largest block a microphone stream hands out at once: 0.1 second.
inline constexpr std::size_t k_block_samples = 1600;

// The highest rate a memo records at.
inline constexpr std::uint32_t k_max_memo_rate = 48000;

// The magnitude of a sample as an unsigned number, so that -32768 gives 32768.
inline constexpr std::uint32_t sample_magnitude(std::int16_t sample) {
    return sample < 0 ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(sample))
                      : static_cast<std::uint32_t>(sample);
}

}  // namespace orlato

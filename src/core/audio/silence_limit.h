#pragma once
// Ending a dictation after the configured minutes without speech, and the
// level records the host reads while a dictation runs.
//
// The silence limit follows the background noise: each 20 ms frame (320
// samples) has an RMS; a floor follows it, falling at once and rising slowly;
// a frame is loud when its RMS is above 1.5 × the floor (and above 12), and
// four loud frames in a row count as speech and start the count of silent
// frames again. A SilenceLimit belongs to the stream's thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace orlato {

inline constexpr std::uint32_t k_silence_frame_samples = 320;
// Frames of 20 ms in a minute.
inline constexpr std::uint64_t k_frames_per_minute = 3000;

class SilenceLimit {
public:
    // 0 minutes means no limit.
    explicit SilenceLimit(std::uint32_t minutes) : m_limit_frames(minutes * k_frames_per_minute) {}

    // Feeds a block handed out by the stream. Returns true when, after this
    // block, the limit is reached: the frames since the last speech reach the
    // limit and the key is not held. While the key is held the count stays 0.
    bool feed(std::span<const std::int16_t> block, bool key_held);

    std::uint64_t silent_frames() const { return m_silent_frames; }
    std::optional<float> floor() const { return m_floor; }

private:
    void end_frame();

    std::uint64_t m_limit_frames;
    std::optional<float> m_floor;
    double m_sum = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_loud_run = 0;
    std::uint64_t m_silent_frames = 0;
};

// The session's input-level record and the indicator: written by the
// dictation thread, read by the host at any time.
class InputLevels {
public:
    // For a block handed out: its peak becomes the indicator level, the
    // record's peak becomes the larger of the two, the count grows.
    void record_block(std::span<const std::int16_t> block);

    // The newest block's peak magnitude (0..32768).
    std::uint32_t indicator() const { return m_indicator.load(std::memory_order_relaxed); }
    // The largest magnitude and the number of samples of the whole session.
    std::uint32_t peak() const { return m_peak.load(std::memory_order_relaxed); }
    std::uint64_t samples() const { return m_samples.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> m_indicator{0};
    std::atomic<std::uint32_t> m_peak{0};
    std::atomic<std::uint64_t> m_samples{0};
};

// The largest magnitude in the block (0 for an empty one).
std::uint32_t block_peak(std::span<const std::int16_t> block);

}  // namespace orlato

#include "core/audio/silence_limit.h"

#include <algorithm>
#include <cmath>

#include "platform/audio_format.h"

namespace orlato {

bool SilenceLimit::feed(std::span<const std::int16_t> block, bool key_held) {
    for (std::int16_t sample : block) {
        const double value = sample;
        m_sum += value * value;
        if (++m_count == k_silence_frame_samples) end_frame();
    }
    if (key_held) {
        m_silent_frames = 0;
        return false;
    }
    return m_limit_frames > 0 && m_silent_frames >= m_limit_frames;
}

void SilenceLimit::end_frame() {
    const float rms = static_cast<float>(std::sqrt(m_sum / k_silence_frame_samples));
    m_sum = 0;
    m_count = 0;
    // The floor falls at once to a quieter frame and rises slowly, so that it
    // tracks the room's noise and not the speech.
    if (!m_floor || rms <= *m_floor)
        m_floor = rms;
    else
        m_floor = *m_floor + (rms - *m_floor) * 0.002f;
    const bool loud = rms > std::max(1.5f * *m_floor, 12.0f);
    m_loud_run = loud ? m_loud_run + 1 : 0;
    ++m_silent_frames;
    if (m_loud_run >= 4) m_silent_frames = 0;
}

std::uint32_t block_peak(std::span<const std::int16_t> block) {
    std::uint32_t peak = 0;
    for (std::int16_t sample : block) peak = std::max(peak, sample_magnitude(sample));
    return peak;
}

void InputLevels::record_block(std::span<const std::int16_t> block) {
    const std::uint32_t peak = block_peak(block);
    m_indicator.store(peak, std::memory_order_relaxed);
    std::uint32_t seen = m_peak.load(std::memory_order_relaxed);
    while (peak > seen && !m_peak.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
    m_samples.fetch_add(block.size(), std::memory_order_relaxed);
}

}  // namespace orlato

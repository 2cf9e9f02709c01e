#include "core/pipe/transcript_rate.h"

namespace orlato {

bool TranscriptRate::may_pass(Clock::time_point now) const {
    return !m_last_passed || now - *m_last_passed >= k_interval;
}

std::vector<PipeTranscriptEvent> TranscriptRate::offer(PipeTranscriptEvent update, Clock::time_point now) {
    std::vector<PipeTranscriptEvent> passed;
    if (update.final) {
        if (m_waiting) passed.push_back(std::move(*m_waiting));
        m_waiting.reset();
        passed.push_back(std::move(update));
        m_last_passed = now;
        return passed;
    }
    if (may_pass(now)) {
        m_waiting.reset();
        passed.push_back(std::move(update));
        m_last_passed = now;
        return passed;
    }
    m_waiting = std::move(update);
    return passed;
}

std::optional<PipeTranscriptEvent> TranscriptRate::due(Clock::time_point now) {
    if (!m_waiting || !may_pass(now)) return std::nullopt;
    std::optional<PipeTranscriptEvent> update = std::move(m_waiting);
    m_waiting.reset();
    m_last_passed = now;
    return update;
}

void TranscriptRate::reset() {
    m_last_passed.reset();
    m_waiting.reset();
}

}  // namespace orlato

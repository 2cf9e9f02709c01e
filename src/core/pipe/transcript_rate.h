#pragma once
// How often live transcripts reach the control pipe's clients. Partial
// hypotheses change many times a second; clients get at most one update
// every 100 ms, and a waiting partial is replaced by a newer one, since a
// later hypothesis holds everything an earlier one said. Settled (final)
// text is never held back: it goes at once, after the partial still waiting
// before it, so that clients see the updates in the order they were made.
//
// Pure and single-threaded (the host's thread); the time is passed in.

#include <chrono>
#include <optional>
#include <vector>

#include "core/pipe/control_pipe.h"

namespace orlato {

class TranscriptRate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds k_interval{100};

    // A new update; gives what to pass on now, in order (nothing, the
    // update, or a waiting partial followed by a final one).
    std::vector<PipeTranscriptEvent> offer(PipeTranscriptEvent update, Clock::time_point now);
    // On the host's tick: the waiting partial once its turn has come.
    std::optional<PipeTranscriptEvent> due(Clock::time_point now);
    // Forgets a waiting partial and the time of the last update (a
    // dictation ended).
    void reset();

    bool waiting() const { return m_waiting.has_value(); }

private:
    bool may_pass(Clock::time_point now) const;

    std::optional<Clock::time_point> m_last_passed;
    std::optional<PipeTranscriptEvent> m_waiting;
};

}  // namespace orlato

#pragma once
// What the host keeps for the control pipe besides the server itself: the
// text the sessions typed, gathered on their threads until the host's next
// tick hands it to the pipe's clients.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pipe/control_pipe.h"
#include "core/pipe/transcript_rate.h"

namespace orlato {

// The sessions' side (any thread) and the host's side (take) of the typed
// text. Shared with the sessions, which may outlive the host.
class TranscriptQueue {
public:
    void add(PipeTranscriptEvent event);
    std::vector<PipeTranscriptEvent> take();

private:
    std::mutex m_mutex;
    std::vector<PipeTranscriptEvent> m_events;
};

}  // namespace orlato

#pragma once
// The control pipe's events as clients read them: one compact JSON object
// per line, keys in ascending order, UTF-8 kept as it is. Text that is not
// valid UTF-8 (a path, a transcript) is written with U+FFFD in its place.
//
// Pure; any thread.

#include <optional>
#include <string>

#include "core/dictation/dictation_types.h"
#include "core/pipe/control_pipe.h"

namespace orlato {

// What a new connection is greeted with.
struct PipeGreeting {
    bool listening = false;
    std::optional<DictationMode> mode;
    bool operator==(const PipeGreeting&) const = default;
};

// The event as one line, line feed included.
std::string pipe_event_line(const PipeEvent& event);
// The "hello" event for this state, line feed included.
std::string pipe_hello_line(const PipeGreeting& greeting);

}  // namespace orlato

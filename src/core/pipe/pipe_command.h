#pragma once
// What a control-pipe client asks the host to do, as it travels from the
// pipe's thread to the host and on with the dictation it started. Pure data.

#include <cstdint>
#include <optional>
#include <string>

#include "core/dictation/dictation_mode.h"

namespace orlato {

// What a control-pipe client asked the host to do.
enum class PipeCommand : std::uint8_t { Start, Stop, Toggle };

// A control-pipe request: handed from the pipe's thread to the host, and
// kept by the dictation it started so that its answer and events reach the
// right program.
struct PipeRequest {
    std::uint64_t client = 0;
    std::optional<std::string> id;
    PipeCommand command = PipeCommand::Start;
    // For Start and Toggle; "type" when the request named none.
    DictationMode mode = DictationMode::Type;
    bool operator==(const PipeRequest&) const = default;
};

}  // namespace orlato

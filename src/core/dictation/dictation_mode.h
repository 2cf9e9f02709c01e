#pragma once
// The modes a dictation runs in and their names, which the control pipe, the
// host and the settings share. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlato {

// The numbers are fixed: the control pipe and the host refer to them.
enum class DictationMode : std::uint8_t {
    Type = 0,
    TypeEnter = 1,
    Capture = 2,
    Search = 3,
    Memo = 4,
    Command = 5,
    Action = 6,  // with an action index 0 to 7
};

// "type", "type-enter", "capture", "search", "memo", "command", "action".
std::string_view mode_name(DictationMode mode);
// The six names a pipe request may use ("action" is not one of them).
std::optional<DictationMode> parse_request_mode(std::string_view name);

}  // namespace orlato

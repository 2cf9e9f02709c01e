#pragma once
// Reading one line of a control-pipe client: a greeting, a request for the
// host, an error for the client, or nothing (a blank line). The checks run in
// a fixed order and each has its own text, since client programs show them
// to their developers.
//
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/pipe/control_pipe.h"
#include "core/pipe/pipe_command.h"

namespace orlato {

inline constexpr int k_pipe_protocol = 1;
inline constexpr std::size_t k_pipe_max_id = 128;
inline constexpr std::size_t k_pipe_max_name = 48;
inline constexpr std::size_t k_pipe_max_depth = 128;

// A "hello": the name the client gave, cleaned, when anything was left of it.
struct PipeHello {
    std::optional<std::string> name;
    bool operator==(const PipeHello&) const = default;
};

// A blank line: no answer.
struct PipeBlankLine {
    bool operator==(const PipeBlankLine&) const = default;
};

// The request's `client` is left 0; the connection fills it in.
using PipeLineResult = std::variant<PipeBlankLine, PipeHello, PipeRequest, PipeErrorEvent>;

// One line without its line ending, as the splitter hands it over.
PipeLineResult read_pipe_line(std::string_view line);

// The program's name as the user is shown it: trimmed, control characters
// left out, cut to 48 characters, trimmed again; empty when nothing is left.
std::string clean_client_name(std::string_view name);

// The error a client gets for a line longer than the limit.
PipeErrorEvent pipe_line_too_long_error();

}  // namespace orlato

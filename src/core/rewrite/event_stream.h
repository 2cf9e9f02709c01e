#pragma once
// Reading a streamed answer: the server sends "data:" lines, each with one
// JSON event, and "data: [DONE]" at the end. The local text model's answer
// and the Orlato Pro rewrite stream share the line reader; what an event
// holds differs. The think filter removes the model's "<think>" sections
// from the pieces of text, holding back a tag that arrives split.
//
// Pure; one object belongs to one request on one thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

// The size of the reads of a streamed answer.
inline constexpr std::size_t k_event_read_size = 4096;
// A line longer than this without a line feed ends the answer.
inline constexpr std::size_t k_event_line_limit = 262144;

enum class EventFlow { More, Done };

class EventStreamReader {
public:
    using OnPayload = std::function<void(std::string_view)>;

    // Splits what has arrived into lines and hands on the payload of each
    // "data:" line, invalid UTF-8 replaced and white space trimmed. Done at
    // "[DONE]" (the rest is not looked at); "the answer could not be read"
    // when more than k_event_line_limit bytes wait without a line feed.
    Result<EventFlow> feed(std::string_view bytes, const OnPayload& on_payload);

private:
    std::string m_pending;
};

// The piece of text in a chat-completion event: choices[0].delta.content
// when that is a string; nothing for any other payload.
std::optional<std::string> chat_delta_content(std::string_view payload);

class ThinkFilter {
public:
    // The part of the piece that is outside "<think>" sections and cannot
    // be the start of a tag still to come.
    std::string take(std::string_view piece);

private:
    std::string m_held;
    bool m_inside = false;
};

}  // namespace orlato

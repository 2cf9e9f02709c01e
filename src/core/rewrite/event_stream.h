#pragma once
// Reading a streamed answer: the server sends "data:" lines, each with one
// JSON event, and "data: [DONE]" at the end. llama-server reports a failure
// in the middle of an answer on an "error:" line of its own. The local text model's answer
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

// The field of the line a payload came on.
enum class EventField { Data, Error };

// A server's message about its failure is cut to this many characters: it
// goes into the log, and a server may send a whole page.
inline constexpr std::size_t k_server_message_limit = 300;

class EventStreamReader {
public:
    using OnPayload = std::function<void(EventField, std::string_view)>;

    // Splits what has arrived into lines and hands on the payload of each
    // "data:" and "error:" line, invalid UTF-8 replaced and white space
    // trimmed. Done at "[DONE]" (the rest is not looked at); "the answer
    // could not be read" when more than k_event_line_limit bytes wait
    // without a line feed.
    Result<EventFlow> feed(std::string_view bytes, const OnPayload& on_payload);

private:
    std::string m_pending;
};

// What one event of a streamed chat completion says.
struct ChatEvent {
    // choices[0].delta.content, when that is a string.
    std::optional<std::string> content;
    // choices[0].finish_reason, when that is a string: "stop" for an answer
    // the model ended, "length" for one cut off at max_tokens.
    std::optional<std::string> finish_reason;
    // The message of an "error" member: the answer failed.
    std::optional<std::string> error;
};

// Reads a "data:" payload; any payload that is not such an event says
// nothing.
ChatEvent read_chat_event(std::string_view payload);

// The piece of text in a chat-completion event: choices[0].delta.content
// when that is a string; nothing for any other payload.
std::optional<std::string> chat_delta_content(std::string_view payload);

// The message of a server's error answer, cut at k_server_message_limit
// characters: error.message ({"error":{"message":...}}, the body of a
// failed request and OpenAI's event), a string "error", or the "message" of
// the object itself (llama-server's "error:" line carries the error object
// alone). Nothing when the text holds none of them.
std::optional<std::string> server_error_message(std::string_view json_text);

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

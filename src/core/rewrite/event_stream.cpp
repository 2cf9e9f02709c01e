#include "core/rewrite/event_stream.h"

#include <nlohmann/json.hpp>

#include "base/unicode.h"

namespace orlato {
namespace {

constexpr std::string_view k_think_open = "<think>";
constexpr std::string_view k_think_close = "</think>";

// The line as text: invalid UTF-8 replaced, white space trimmed at its end.
std::u32string decoded_line(std::string_view line) {
    std::u32string text = utf8_to_utf32(line);
    while (!text.empty() && is_white_space(text.back())) text.pop_back();
    return text;
}

struct FieldPayload {
    EventField field;
    std::string payload;
};

// The payload of a "data:" or "error:" line, white space trimmed at its
// start.
std::optional<FieldPayload> line_payload(std::string_view line) {
    const std::u32string text = decoded_line(line);
    const std::u32string_view view(text);
    constexpr std::u32string_view k_data = U"data:";
    constexpr std::u32string_view k_error = U"error:";
    std::size_t start = 0;
    EventField field = EventField::Data;
    if (view.starts_with(k_data)) {
        start = k_data.size();
    } else if (view.starts_with(k_error)) {
        start = k_error.size();
        field = EventField::Error;
    } else {
        return std::nullopt;
    }
    while (start < text.size() && is_white_space(text[start])) ++start;
    return FieldPayload{field, utf32_to_utf8(view.substr(start))};
}

// The string at key in the object, when there is one.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string cut_message(std::string message) {
    const std::u32string characters = utf8_to_utf32(message);
    if (characters.size() <= k_server_message_limit) return message;
    return utf32_to_utf8(std::u32string_view(characters).substr(0, k_server_message_limit));
}

std::optional<std::string> error_message_of(const nlohmann::json& event) {
    if (!event.is_object()) return std::nullopt;
    const auto error = event.find("error");
    if (error == event.end()) return string_member(event, "message");
    if (error->is_string()) return error->get<std::string>();
    if (std::optional<std::string> message = string_member(*error, "message")) return message;
    // An error without words still ends the answer as failed.
    return std::string();
}

// The longest k below the tag's length such that the text ends with the
// tag's first k characters.
std::size_t partial_tag_length(std::string_view text, std::string_view tag) {
    for (std::size_t k = tag.size() - 1; k > 0; --k) {
        if (text.ends_with(tag.substr(0, k))) return k;
    }
    return 0;
}

}  // namespace

Result<EventFlow> EventStreamReader::feed(std::string_view bytes, const OnPayload& on_payload) {
    m_pending.append(bytes);
    std::size_t start = 0;
    for (std::size_t end = m_pending.find('\n'); end != std::string::npos;
         end = m_pending.find('\n', start)) {
        const std::string_view line(m_pending.data() + start, end - start);
        start = end + 1;
        const std::optional<FieldPayload> payload = line_payload(line);
        if (!payload) continue;
        if (payload->field == EventField::Data && payload->payload == "[DONE]") {
            m_pending.clear();
            return EventFlow::Done;
        }
        on_payload(payload->field, payload->payload);
    }
    m_pending.erase(0, start);
    if (m_pending.size() > k_event_line_limit) return fail("the answer could not be read");
    return EventFlow::More;
}

ChatEvent read_chat_event(std::string_view payload) {
    ChatEvent read;
    const nlohmann::json event = nlohmann::json::parse(payload, nullptr, false);
    if (!event.is_object()) return read;
    if (event.contains("error")) {
        read.error = cut_message(error_message_of(event).value_or(""));
        return read;
    }
    const auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) return read;
    const nlohmann::json& first = choices->front();
    if (!first.is_object()) return read;
    read.finish_reason = string_member(first, "finish_reason");
    const auto delta = first.find("delta");
    if (delta != first.end()) read.content = string_member(*delta, "content");
    return read;
}

std::optional<std::string> chat_delta_content(std::string_view payload) {
    return read_chat_event(payload).content;
}

std::optional<std::string> server_error_message(std::string_view json_text) {
    const nlohmann::json answer = nlohmann::json::parse(json_text, nullptr, false);
    std::optional<std::string> message = error_message_of(answer);
    if (!message || message->empty()) return std::nullopt;
    return cut_message(std::move(*message));
}

std::string ThinkFilter::take(std::string_view piece) {
    std::string output;
    m_held.append(piece);
    for (;;) {
        const std::string_view tag = m_inside ? k_think_close : k_think_open;
        const std::size_t at = m_held.find(tag);
        if (at == std::string::npos) break;
        if (!m_inside) output.append(m_held, 0, at);
        m_held.erase(0, at + tag.size());
        m_inside = !m_inside;
    }
    const std::size_t keep = partial_tag_length(m_held, m_inside ? k_think_close : k_think_open);
    if (!m_inside) output.append(m_held, 0, m_held.size() - keep);
    m_held.erase(0, m_held.size() - keep);
    return output;
}

}  // namespace orlato

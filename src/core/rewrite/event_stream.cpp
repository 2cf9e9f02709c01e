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

// The payload of a "data:" line, white space trimmed at its start.
std::optional<std::string> data_payload(std::string_view line) {
    const std::u32string text = decoded_line(line);
    constexpr std::u32string_view k_prefix = U"data:";
    if (!std::u32string_view(text).starts_with(k_prefix)) return std::nullopt;
    std::size_t start = k_prefix.size();
    while (start < text.size() && is_white_space(text[start])) ++start;
    return utf32_to_utf8(std::u32string_view(text).substr(start));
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
        const std::optional<std::string> payload = data_payload(line);
        if (!payload) continue;
        if (*payload == "[DONE]") {
            m_pending.clear();
            return EventFlow::Done;
        }
        on_payload(*payload);
    }
    m_pending.erase(0, start);
    if (m_pending.size() > k_event_line_limit) return fail("the answer could not be read");
    return EventFlow::More;
}

std::optional<std::string> chat_delta_content(std::string_view payload) {
    const nlohmann::json event = nlohmann::json::parse(payload, nullptr, false);
    if (!event.is_object()) return std::nullopt;
    const auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const nlohmann::json& first = choices->front();
    if (!first.is_object()) return std::nullopt;
    const auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object()) return std::nullopt;
    const auto content = delta->find("content");
    if (content == delta->end() || !content->is_string()) return std::nullopt;
    return content->get<std::string>();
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

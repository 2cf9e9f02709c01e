#include "core/stt/local/engine_exchange.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/unicode.h"
#include "core/stt/local/language_table.h"

namespace orlato {
namespace {

constexpr std::size_t k_context_bytes = 200;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the UTF-8 sequence that starts with this byte; 1 for a
// byte that cannot start one, so that a walk over broken text still moves on.
std::size_t sequence_length(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xF0 && byte < 0xF8) return 4;
    if (byte >= 0xE0) return 3;
    if (byte >= 0xC0) return 2;
    return 1;
}

// The code point at the offset and its byte length, clipped to the text.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    const std::size_t length = std::min(sequence_length(text[at]), text.size() - at);
    const std::u32string decoded = utf8_to_utf32(text.substr(at, length));
    return {decoded.empty() ? U'\uFFFD' : decoded.front(), length};
}

void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string unexpected_answer(int status) { return "unexpected answer (HTTP " + std::to_string(status) + ")"; }

}  // namespace

std::string transcript_context(std::string_view transcript) {
    if (transcript.size() <= k_context_bytes) return std::string(transcript);
    std::size_t start = transcript.size() - k_context_bytes;
    while (start < transcript.size() && is_continuation_byte(transcript[start])) ++start;
    const std::string_view tail = transcript.substr(start);

    std::size_t at = 0;
    while (at < tail.size()) {
        const auto [code_point, length] = code_point_at(tail, at);
        at += length;
        if (is_white_space(code_point)) {
            // Begin after the first white space, with any further white space removed.
            while (at < tail.size()) {
                const auto [next, next_length] = code_point_at(tail, at);
                if (!is_white_space(next)) break;
                at += next_length;
            }
            return std::string(tail.substr(at));
        }
    }
    return std::string(tail);
}

FormFields request_fields(const FieldContext& context, std::string_view language, ReplyMode mode) {
    FormFields fields;
    fields.push_back({"response_format", mode == ReplyMode::Text ? "json" : "verbose_json"});
    fields.push_back({"temperature", "0.0"});
    fields.push_back({"language", std::string(language)});
    if (mode == ReplyMode::Detect) fields.push_back({"no_language_probabilities", "true"});

    if (context.weak) return fields;
    std::string hint(context.prompt);
    if (context.exchange == ExchangeKind::Whisper) {
        const std::string tail = transcript_context(context.transcript);
        if (!hint.empty() && !tail.empty()) hint += ' ';
        hint += tail;
    }
    if (!hint.empty()) {
        fields.push_back({context.exchange == ExchangeKind::Whisper ? "prompt" : "context", std::move(hint)});
    }
    return fields;
}

std::string chunk_wav(std::span<const std::int16_t> samples) {
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t data_bytes = std::min<std::uint64_t>(std::uint64_t{2} * samples.size(), k_max);
    const std::uint64_t riff_bytes = std::min<std::uint64_t>(data_bytes + 36, k_max);
    std::string out;
    out.reserve(44 + 2 * samples.size());
    out += "RIFF";
    put_u32(out, static_cast<std::uint32_t>(riff_bytes));
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, 16000);
    put_u32(out, k_wav_bytes_per_second);
    put_u16(out, 2);   // block align
    put_u16(out, 16);  // bits per sample
    out += "data";
    put_u32(out, static_cast<std::uint32_t>(data_bytes));
    for (std::int16_t sample : samples) put_u16(out, static_cast<std::uint16_t>(sample));
    return out;
}

EngineCall llama_transcription_call(const FormFields& fields, std::string_view wav, std::string_view key) {
    std::string answer_start;
    for (const FormField& field : fields) {
        if (field.name != "language") continue;
        if (is_qwen3_language(field.value)) answer_start = "language " + title_name_of(field.value) + "<asr_text>";
        break;
    }
    return llama_call(fields, wav, key, answer_start);
}

Result<nlohmann::json> read_whisper_answer(int status, std::string_view body) {
    nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
        return std::unexpected(engine_failure(unexpected_answer(status)));
    }
    if (status == 200 && reply.contains("text")) return reply;
    if (auto error = reply.find("error"); error != reply.end() && error->is_string()) {
        return std::unexpected(engine_failure(cut_text(error->get<std::string>())));
    }
    return std::unexpected(engine_failure(unexpected_answer(status)));
}

Result<nlohmann::json> read_llama_answer(int status, std::string_view body) {
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    const bool is_object = !answer.is_discarded() && answer.is_object();
    if (status == 200 && is_object) {
        const nlohmann::json* content = nullptr;
        if (auto choices = answer.find("choices"); choices != answer.end() && choices->is_array() && !choices->empty()) {
            const nlohmann::json& first = (*choices)[0];
            if (first.is_object()) {
                if (auto message = first.find("message"); message != first.end() && message->is_object()) {
                    if (auto found = message->find("content"); found != message->end() && found->is_string()) {
                        content = &*found;
                    }
                }
            }
        }
        if (content) {
            const std::string& text = content->get_ref<const std::string&>();
            constexpr std::string_view k_marker = "<asr_text>";
            nlohmann::json reply = nlohmann::json::object();
            const std::size_t marker = text.find(k_marker);
            if (marker == std::string::npos) {
                reply["text"] = text;
                reply["language"] = "";
            } else {
                std::string_view before = std::string_view(text).substr(0, marker);
                if (before.starts_with("language ")) before.remove_prefix(9);
                reply["text"] = text.substr(marker + k_marker.size());
                reply["language"] = to_lower(before);
            }
            return reply;
        }
    }
    if (is_object) {
        if (auto error = answer.find("error"); error != answer.end() && error->is_object()) {
            if (auto message = error->find("message"); message != error->end() && message->is_string()) {
                return std::unexpected(engine_failure(cut_text(message->get<std::string>())));
            }
        }
    }
    return std::unexpected(engine_failure(unexpected_answer(status)));
}

Error engine_failure(std::string_view reason) {
    return Error{ErrorKind::Transcription, "the local engine failed: " + std::string(reason)};
}

}  // namespace orlato

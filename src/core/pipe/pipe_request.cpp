#include "core/pipe/pipe_request.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/unicode.h"
#include "core/pipe/pipe_lines.h"

namespace orlato {

namespace {

using nlohmann::json;

constexpr std::string_view k_commands = "hello, start, stop, toggle";
constexpr std::string_view k_request_modes = "type, type-enter, capture, search, memo, command";

PipeErrorEvent error(PipeErrorCode code, std::string message, const std::optional<std::string>& id = {}) {
    return PipeErrorEvent{.code = code, .message = std::move(message), .id = id};
}

std::string quoted(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// A JSON string as it would be written, quotes included.
std::string json_quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The deepest nesting of arrays and objects, counted without parsing, so
// that a line of 60,000 brackets is turned away before anything is built.
bool nests_deeper_than(std::string_view line, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : line) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// nlohmann's texts read "[json.exception.parse_error.101] parse error at line
// 1, column 9: syntax error while parsing value - invalid literal; last read:
// '...'". The client wants the middle: the position and the echo of its own
// (possibly long) input add nothing to a one-line request.
std::string parser_description(const std::string& what) {
    std::string_view text = what;
    if (const std::size_t colon = text.find(": "); colon != std::string_view::npos) {
        text.remove_prefix(colon + 2);
    }
    if (const std::size_t echo = text.find("; last read:"); echo != std::string_view::npos) {
        text = text.substr(0, echo);
    }
    return std::string(text);
}

std::string_view type_description(const json& value) {
    switch (value.type()) {
        case json::value_t::array:
            return "found an array";
        case json::value_t::string:
            return "found a string";
        case json::value_t::boolean:
            return "found true or false";
        case json::value_t::null:
            return "found null";
        default:
            return "found a number";
    }
}

// The object of the line, or the error that it is not one.
std::variant<json, PipeErrorEvent> parse_object(std::string_view line) {
    if (nests_deeper_than(line, k_pipe_max_depth)) {
        return error(PipeErrorCode::InvalidJson, "not a JSON object: nested deeper than 128 levels");
    }
    json value;
    try {
        value = json::parse(line);
    } catch (const json::exception& failure) {
        return error(PipeErrorCode::InvalidJson, "not a JSON object: " + parser_description(failure.what()));
    }
    if (!value.is_object()) {
        return error(PipeErrorCode::InvalidJson,
                     "not a JSON object: " + std::string(type_description(value)));
    }
    return value;
}

// A member that is absent or null.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

PipeLineResult read_hello(const json& object, const std::optional<std::string>& id) {
    const auto protocol = object.find("protocol");
    const bool whole = protocol != object.end() && protocol->is_number_integer();
    // Positive numbers arrive unsigned, negative ones signed.
    const bool above_zero = whole && protocol->is_number_unsigned() && protocol->get<std::uint64_t>() > 0;
    if (!above_zero) {
        return error(PipeErrorCode::InvalidRequest,
                     "\"protocol\" must be a whole number from 1 to " + std::to_string(k_pipe_protocol), id);
    }
    const std::uint64_t version = protocol->get<std::uint64_t>();
    if (version != k_pipe_protocol) {
        return error(PipeErrorCode::UnsupportedProtocol,
                     "this Orlato speaks protocol " + std::to_string(k_pipe_protocol) + ", not " +
                         std::to_string(version) + "; update Orlato",
                     id);
    }
    PipeHello hello;
    // Only `id` and `command` take null for absent; a null name or mode is
    // a value of the wrong type, as the protocol describes them.
    if (const auto name = object.find("name"); name != object.end()) {
        if (!name->is_string()) return error(PipeErrorCode::InvalidRequest, "\"name\" must be a string", id);
        std::string cleaned = clean_client_name(name->get_ref<const std::string&>());
        if (!cleaned.empty()) hello.name = std::move(cleaned);
    }
    return hello;
}

std::optional<PipeCommand> command_of(std::string_view word) {
    if (word == "start") return PipeCommand::Start;
    if (word == "stop") return PipeCommand::Stop;
    if (word == "toggle") return PipeCommand::Toggle;
    return std::nullopt;
}

}  // namespace

std::string clean_client_name(std::string_view name) {
    std::string kept;
    std::size_t characters = 0;
    for (const char32_t c : utf8_to_utf32(trim_unicode(name))) {
        if (c < 32 || (c >= 127 && c <= 159)) continue;
        if (characters == k_pipe_max_name) break;
        append_utf8(kept, c);
        ++characters;
    }
    return std::string(trim_unicode(kept));
}

PipeErrorEvent pipe_line_too_long_error() {
    return error(PipeErrorCode::LineTooLong, "a line may be at most " + std::to_string(k_pipe_max_line) +
                                                 " bytes; skipped to the next line");
}

PipeLineResult read_pipe_line(std::string_view line) {
    if (!is_valid_utf8(line)) return error(PipeErrorCode::InvalidJson, "not UTF-8 text");
    line = trim_ascii(line);
    if (line.empty()) return PipeBlankLine{};

    auto parsed = parse_object(line);
    if (auto* failure = std::get_if<PipeErrorEvent>(&parsed)) return std::move(*failure);
    const json& object = std::get<json>(parsed);

    std::optional<std::string> id;
    if (const json* value = member(object, "id")) {
        if (!value->is_string()) return error(PipeErrorCode::InvalidRequest, "\"id\" must be a string");
        const std::string& text = value->get_ref<const std::string&>();
        if (count_characters(text) > k_pipe_max_id) {
            return error(PipeErrorCode::InvalidRequest,
                         "\"id\" is longer than " + std::to_string(k_pipe_max_id) + " characters");
        }
        id = text;
    }

    const json* command = member(object, "command");
    if (command == nullptr) return error(PipeErrorCode::InvalidRequest, "missing " + quoted("command"), id);
    if (!command->is_string())
        return error(PipeErrorCode::InvalidRequest, "\"command\" must be a string", id);
    const std::string& word = command->get_ref<const std::string&>();
    if (word == "hello") return read_hello(object, id);
    const std::optional<PipeCommand> kind = command_of(word);
    if (!kind) {
        return error(PipeErrorCode::UnknownCommand,
                     "unknown command " + json_quoted(word) + "; use " + std::string(k_commands), id);
    }

    PipeRequest request{.id = id, .command = *kind};
    if (*kind != PipeCommand::Stop) {
        const auto mode = object.find("mode");
        if (mode != object.end()) {
            if (!mode->is_string())
                return error(PipeErrorCode::InvalidRequest, "\"mode\" must be a string", id);
            const std::string& name = mode->get_ref<const std::string&>();
            const std::optional<DictationMode> known = parse_request_mode(name);
            if (!known) {
                return error(PipeErrorCode::UnknownMode,
                             "unknown mode " + json_quoted(name) + "; use " + std::string(k_request_modes),
                             id);
            }
            request.mode = *known;
        }
    }
    return request;
}

}  // namespace orlato

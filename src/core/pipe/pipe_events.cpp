#include "core/pipe/pipe_events.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/path_text.h"
#include "core/command_line.h"
#include "core/pipe/pipe_lines.h"
#include "core/pipe/pipe_request.h"

namespace orlato {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 11> k_error_codes = {
    "invalid_json",         "invalid_request",  "unknown_command", "unknown_mode", "line_too_long",
    "unsupported_protocol", "too_many_clients", "settings_open",   "busy",         "no_model",
    "session_failed",
};

// nlohmann's objects keep their keys in a std::map, so dump() writes them in
// ascending byte order, which is what clients are promised.
std::string line_of(const json& object) {
    std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

void put_id(json& object, const std::optional<std::string>& id) {
    if (id) object["id"] = *id;
}

void put_listening(json& object, bool listening, const std::optional<DictationMode>& mode) {
    object["state"] = listening ? "listening" : "idle";
    if (listening && mode) object["mode"] = std::string(mode_name(*mode));
}

json object_of(const PipeStateEvent& event) {
    json object = {{"event", "state"}};
    put_listening(object, event.listening, event.mode);
    if (event.listening) put_id(object, event.id);
    return object;
}

json object_of(const PipeDictationEvent& event) {
    json object = {{"event", "dictation"}, {"text", event.text}};
    put_id(object, event.id);
    return object;
}

json object_of(const PipeTranscriptEvent& event) {
    json object = {{"event", "transcript"},
                   {"text", event.text},
                   {"mode", std::string(mode_name(event.mode))},
                   {"session", event.session},
                   {"final", event.final}};
    put_id(object, event.id);
    return object;
}

json object_of(const PipeMemoEvent& event) {
    // A length that is not a number would be written as null; a memo that
    // has one is a fault elsewhere, and 0 keeps the field a number.
    const double seconds = std::isfinite(event.seconds) ? std::round(event.seconds * 10.0) / 10.0 : 0.0;
    json object = {{"event", "memo"}, {"path", path_to_utf8(event.path)}, {"seconds", seconds}};
    put_id(object, event.id);
    return object;
}

json object_of(const PipeErrorEvent& event) {
    json object = {{"event", "error"},
                   {"code", std::string(pipe_error_code_name(event.code))},
                   {"message", event.message}};
    put_id(object, event.id);
    return object;
}

}  // namespace

std::string_view pipe_error_code_name(PipeErrorCode code) {
    const auto index = static_cast<std::size_t>(code);
    return index < k_error_codes.size() ? k_error_codes[index] : "invalid_request";
}

std::string pipe_event_line(const PipeEvent& event) {
    return std::visit([](const auto& value) { return line_of(object_of(value)); }, event);
}

std::string pipe_hello_line(const PipeGreeting& greeting) {
    json modes = json::array();
    for (const DictationMode mode : {DictationMode::Type, DictationMode::TypeEnter, DictationMode::Capture,
                                     DictationMode::Search, DictationMode::Memo, DictationMode::Command}) {
        modes.push_back(std::string(mode_name(mode)));
    }
    json object = {{"event", "hello"},
                   {"app", "orlato"},
                   {"version", std::string(k_program_version)},
                   {"protocol", k_pipe_protocol},
                   {"modes", std::move(modes)},
                   {"commands", {"hello", "start", "stop", "toggle"}},
                   {"max_line", k_pipe_max_line}};
    put_listening(object, greeting.listening, greeting.mode);
    return line_of(object);
}

}  // namespace orlato

#pragma once
// The control pipe as the host sees it: requests that clients queued for the
// host thread, errors answered to one client, and events for all of them.
// PipeServer (pipe_server.h) is the real one; host tests use a fake.
//
// Every member may be called from any thread and never waits for the pipe's
// own thread: a full reply queue drops the error, the event ring overwrites
// its oldest event.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dictation/dictation_types.h"

namespace orlato {

// In the protocol's order.
enum class PipeErrorCode : std::uint8_t {
    InvalidJson,
    InvalidRequest,
    UnknownCommand,
    UnknownMode,
    LineTooLong,
    UnsupportedProtocol,
    TooManyClients,
    SettingsOpen,
    Busy,
    NoModel,
    SessionFailed,
};

// "invalid_json", "invalid_request", ... as sent in an error event's `code`.
std::string_view pipe_error_code_name(PipeErrorCode code);

// The host's listening state: `mode` while listening; `id` when the
// dictation was started by a request that carried one.
struct PipeStateEvent {
    bool listening = false;
    std::optional<DictationMode> mode;
    std::optional<std::string> id;
    bool operator==(const PipeStateEvent&) const = default;
};
// A capture dictation ended (empty text when it was cancelled).
struct PipeDictationEvent {
    std::string text;
    std::optional<std::string> id;
    bool operator==(const PipeDictationEvent&) const = default;
};
// Text of the running dictation (api_transcript).
struct PipeTranscriptEvent {
    std::string text;
    DictationMode mode = DictationMode::Type;
    std::uint64_t session = 0;
    bool final = false;
    std::optional<std::string> id;
    bool operator==(const PipeTranscriptEvent&) const = default;
};
// A voice memo was saved; `seconds` is sent rounded to one decimal place.
struct PipeMemoEvent {
    std::filesystem::path path;
    double seconds = 0;
    std::optional<std::string> id;
    bool operator==(const PipeMemoEvent&) const = default;
};
struct PipeErrorEvent {
    PipeErrorCode code = PipeErrorCode::InvalidJson;
    std::string message;
    std::optional<std::string> id;
    bool operator==(const PipeErrorEvent&) const = default;
};

using PipeEvent = std::variant<PipeStateEvent, PipeDictationEvent, PipeTranscriptEvent, PipeMemoEvent, PipeErrorEvent>;

class ControlPipe {
public:
    virtual ~ControlPipe() = default;
    // The oldest queued request; the host drains the queue when the pipe's
    // thread tells it that requests wait.
    virtual std::optional<PipeRequest> take_request() = 0;
    // An error event for one client, if it is still connected and its
    // reply queue has room.
    virtual void send_error(std::uint64_t client, PipeErrorCode code, std::string message,
                            std::optional<std::string> id) = 0;
    // An event for every client; a state event also becomes what the next
    // greeting says.
    virtual void broadcast(const PipeEvent& event) = 0;
    // The names of the connected programs, in the order they connected.
    virtual std::vector<std::string> client_names() const = 0;
};

}  // namespace orlato

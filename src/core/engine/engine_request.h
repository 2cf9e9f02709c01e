#pragma once
// The HTTP/1.1 client with which every request reaches a local engine server:
// one request per connection, "Connection: close", the reply read until the
// server closes.
//
// Any thread; no lock is held while a request runs.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/engine/http_wire.h"

namespace orlato {

// Where a running server listens: always 127.0.0.1.
struct EngineAddress {
    std::uint16_t port = 0;
    // "127.0.0.1:" + port, as the Host header and messages write it.
    std::string text() const;
};

// How a request failed: the server gave no whole answer within the time
// limit (it hangs, or works far slower than it should), or anything else.
enum class RequestFailure { NoAnswer, Failed };

struct EngineRequestError {
    RequestFailure failure = RequestFailure::Failed;
    // NoAnswer: "it did not answer within " + seconds_text(limit); otherwise
    // the system's message or "not an HTTP reply".
    Error error;
};

// Sends one request and returns the server's status and body. request_line is
// a method and path ("POST /inference"); headers are complete lines, each
// ending in CR LF. Connecting may take at most 5 seconds; after that the
// timeout bounds the whole exchange, the sending of the body and the reading
// of the answer together.
std::expected<HttpReply, EngineRequestError> send_engine_request(const EngineAddress& address,
                                                                 std::string_view request_line,
                                                                 std::string_view headers, std::string_view body,
                                                                 std::chrono::milliseconds timeout);

// The same for callers that need not tell a hang from other failures.
Result<HttpReply> engine_request(const EngineAddress& address, std::string_view request_line, std::string_view headers,
                                 std::string_view body, std::chrono::milliseconds timeout);

// A duration as messages write it: "1 second", "26 seconds", "0.5 seconds"
// (tenths, rounded up, below ten seconds when not whole).
std::string seconds_text(std::chrono::milliseconds duration);

}  // namespace orlato

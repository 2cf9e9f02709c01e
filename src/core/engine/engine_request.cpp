#include "core/engine/engine_request.h"

#include <algorithm>

#include "platform/network.h"

namespace orlato {
namespace {

constexpr std::chrono::milliseconds k_connect_limit{5000};

}  // namespace

std::string EngineAddress::text() const { return "127.0.0.1:" + std::to_string(port); }

std::expected<HttpReply, EngineRequestError> send_engine_request(const EngineAddress& address,
                                                                 std::string_view request_line,
                                                                 std::string_view headers, std::string_view body,
                                                                 std::chrono::milliseconds timeout) {
    auto failed = [](Error error) { return std::unexpected(EngineRequestError{RequestFailure::Failed, std::move(error)}); };
    timeout = std::max(timeout, std::chrono::milliseconds(1));
    auto from_socket = [&](const SocketFailure& failure) {
        if (!failure.timed_out) return failed(failure.error);
        return std::unexpected(EngineRequestError{
            RequestFailure::NoAnswer, Error{ErrorKind::Other, "it did not answer within " + seconds_text(timeout)}});
    };
    auto socket = connect_loopback(address.port, k_connect_limit);
    if (!socket) return failed(socket.error());
    // The limit starts once the connection is made: a server that accepts
    // but never answers (stopped, or stuck in its work) is what it is for.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string request;
    request.reserve(request_line.size() + headers.size() + body.size() + 128);
    request += request_line;
    request += " HTTP/1.1\r\nHost: ";
    request += address.text();
    request += "\r\n";
    request += headers;
    request += "Content-Length: ";
    request += std::to_string(body.size());
    request += "\r\nConnection: close\r\n\r\n";
    request += body;
    if (auto sent = (*socket)->send_all(request, deadline); !sent) return from_socket(sent.error());
    auto raw = (*socket)->read_to_close(deadline);
    if (!raw) return from_socket(raw.error());
    auto reply = parse_http_reply(*raw);
    if (!reply) return failed(reply.error());
    return std::move(*reply);
}

Result<HttpReply> engine_request(const EngineAddress& address, std::string_view request_line, std::string_view headers,
                                 std::string_view body, std::chrono::milliseconds timeout) {
    auto reply = send_engine_request(address, request_line, headers, body, timeout);
    if (!reply) return std::unexpected(std::move(reply.error().error));
    return std::move(*reply);
}

std::string seconds_text(std::chrono::milliseconds duration) {
    const long long ms = std::max<long long>(duration.count(), 0);
    if (ms == 1000) return "1 second";
    if (ms % 1000 == 0 || ms >= 10'000) return std::to_string((ms + 999) / 1000) + " seconds";
    const long long tenths = (ms + 99) / 100;
    if (tenths % 10 == 0) return seconds_text(std::chrono::milliseconds(tenths * 100));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " seconds";
}

}  // namespace orlato

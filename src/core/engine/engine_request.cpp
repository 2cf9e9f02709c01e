#include "core/engine/engine_request.h"

#include <algorithm>

#include "platform/network.h"

namespace orlato {
namespace {

constexpr std::chrono::milliseconds k_connect_limit{5000};

}  // namespace

std::string EngineAddress::text() const { return "127.0.0.1:" + std::to_string(port); }

Result<HttpReply> engine_request(const EngineAddress& address, std::string_view request_line, std::string_view headers,
                                 std::string_view body, std::chrono::milliseconds timeout) {
    auto socket = connect_loopback(address.port, k_connect_limit);
    if (!socket) return std::unexpected(socket.error());
    if (auto set = (*socket)->set_receive_limit(std::max(timeout, std::chrono::milliseconds(1))); !set) {
        return std::unexpected(set.error());
    }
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
    if (auto sent = (*socket)->send_all(request); !sent) return std::unexpected(sent.error());
    auto raw = (*socket)->read_to_close();
    if (!raw) return std::unexpected(raw.error());
    return parse_http_reply(*raw);
}

}  // namespace orlato

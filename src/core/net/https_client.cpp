#include "core/net/https_client.h"

#include <algorithm>
#include <limits>

#include "core/command_line.h"
#include "core/net/https_url.h"

namespace orlato {

namespace {

constexpr std::uint64_t k_largest_sendable = 0xFFFFFFFFull;  // WinHTTP counts bytes in 32 bits
constexpr std::size_t k_form_answer_limit = 65536;

std::string_view step_words(HttpStep step) {
    switch (step) {
        case HttpStep::StartingConnection: return "starting the connection";
        case HttpStep::ChoosingTls: return "choosing the TLS version";
        case HttpStep::SettingTimeouts: return "setting the timeouts";
        case HttpStep::PreparingRequest: return "preparing the request";
        case HttpStep::SettingRedirects: return "setting the redirect rule";
        case HttpStep::AskingForRevocation: return "asking for the revocation check";
        case HttpStep::Connecting: return "connecting to the server";
        case HttpStep::WaitingForAnswer: return "waiting for the answer";
        case HttpStep::ReadingStatus: return "reading the status of the answer";
        case HttpStep::Receiving: return "receiving the answer";
    }
    return "sending the request";
}

std::string reason_words(const HttpFailure& failure, HttpStack stack) {
    switch (failure.kind) {
        case HttpFailureKind::TimedOut: return "the server took too long to answer";
        case HttpFailureKind::NameNotFound: return "the server's name could not be found";
        case HttpFailureKind::CannotConnect: return "the server could not be reached";
        case HttpFailureKind::ConnectionLost: return "the connection was lost";
        case HttpFailureKind::RedirectNotHttps: return "the server redirected to an address that is not HTTPS";
        case HttpFailureKind::TooManyRedirects: return "the server redirected too many times";
        case HttpFailureKind::HeadersTooLarge: return "the server's answer has too many headers";
        case HttpFailureKind::CertificateRejected:
            // Windows judges certificates with its own store and policy, and
            // the user can look there; elsewhere the program's library does.
            return stack == HttpStack::WinHttp ? "the server's certificate was not accepted by Windows"
                                               : "the server's certificate was not accepted";
        case HttpFailureKind::Other: break;
    }
    return (stack == HttpStack::WinHttp ? "Windows error " : "curl error ") + std::to_string(failure.code);
}

// A zero or negative duration would mean "no limit" to some stacks; the
// client never asks for that, so every time-out is at least a millisecond.
std::uint32_t clamp_timeout(std::chrono::milliseconds timeout) {
    return static_cast<std::uint32_t>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 2147483647));
}

Result<std::string> header_block(const HttpRequest& request) {
    std::string block;
    if (request.body.kind == HttpBody::Kind::Form) {
        block += "Content-Type: application/x-www-form-urlencoded\r\n";
    } else if (request.body.kind == HttpBody::Kind::Json && !request.body.bytes.empty()) {
        block += "Content-Type: application/json\r\n";
    }
    for (const auto& [name, value] : request.headers) {
        // A line break would let a value start a header or a request of its
        // own; a colon in a name would split it elsewhere than meant.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            return fail("the header " + name + " cannot be sent");
        }
        block += name + ": " + value + "\r\n";
    }
    if (block.size() > k_largest_sendable) return fail("the headers are too long");
    if (request.body.bytes.size() > k_largest_sendable) return fail("the form is too large");
    return block;
}

struct SendFailure {
    Error error;
    std::uint32_t secure_flags = 0;
};

std::expected<HttpResponse, SendFailure> send_once(HttpTransport& transport, const HttpRequest& request,
                                                   RevocationCheck revocation) {
    auto url = parse_url(request.url);
    if (!url) return std::unexpected(SendFailure{url.error()});
    auto block = header_block(request);
    if (!block) return std::unexpected(SendFailure{block.error()});

    HttpTransportRequest sent;
    sent.host = url->host;
    sent.port = url->port;
    sent.secure = url->secure;
    sent.path = url->path;
    sent.method = request.body.kind == HttpBody::Kind::None ? "GET" : "POST";
    sent.user_agent = "orlato/" + std::string(k_program_version);
    sent.header_block = std::move(*block);
    sent.body = request.body.bytes;
    sent.connect_timeout_ms = clamp_timeout(request.connect_timeout);
    sent.answer_timeout_ms = clamp_timeout(request.answer_timeout);
    // Revocation belongs to certificates; a loopback request has none.
    sent.check_revocation = url->secure && revocation == RevocationCheck::On;

    auto opened = transport.open(sent);
    if (!opened) {
        return std::unexpected(
            SendFailure{Error{ErrorKind::Other, http_failure_text(opened.error(), http_stack())}, opened.error().secure_flags});
    }
    HttpResponse response;
    response.status = opened->status > 65535 ? 0 : static_cast<std::uint16_t>(opened->status);
    response.answer = std::move(opened->answer);
    return response;
}

}  // namespace

std::string http_failure_text(const HttpFailure& failure, HttpStack stack) {
    return std::string(step_words(failure.step)) + " failed: " + reason_words(failure, stack);
}

std::string http_failure_reason(const HttpFailure& failure, HttpStack stack) { return reason_words(failure, stack); }

Result<HttpResponse> send(HttpTransport& transport, const HttpRequest& request, RevocationCheck revocation) {
    auto sent = send_once(transport, request, revocation);
    if (!sent) return std::unexpected(sent.error().error);
    return std::move(*sent);
}

Result<HttpResponse> send_checked(HttpTransport& transport, const HttpRequest& request) {
    auto first = send_once(transport, request, RevocationCheck::On);
    if (first) return std::move(*first);
    if (first.error().secure_flags != k_secure_revocation_unchecked) return std::unexpected(first.error().error);
    auto url = parse_url(request.url);
    if (!url || !url->secure) return std::unexpected(first.error().error);
    return send(transport, request, RevocationCheck::Off);
}

Result<HttpResponse> send_checked(const HttpRequest& request) {
    return send_checked(system_http_transport(), request);
}

Result<std::size_t> read_chunk(HttpResponse& response, std::span<char> buffer) {
    auto got = response.answer->read(buffer);
    if (!got) return fail(http_failure_text(got.error(), http_stack()));
    return *got;
}

Result<std::string> read_body(HttpResponse& response, std::size_t limit, std::chrono::milliseconds deadline) {
    const auto start = std::chrono::steady_clock::now();
    std::string body;
    char buffer[k_http_chunk];
    for (;;) {
        auto got = read_chunk(response, buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return body;
        body.append(buffer, *got);
        if (body.size() > limit) return fail("the answer is too large");
        if (std::chrono::steady_clock::now() - start > deadline) return fail("the answer took too long");
    }
}

Result<FormAnswer> post_form(HttpTransport& transport, std::string_view url, std::string form,
                            std::chrono::seconds seconds) {
    if (!url.starts_with("https://")) return fail(std::string(url) + " is not an HTTPS address");
    HttpRequest request;
    request.url = std::string(url);
    request.body = HttpBody{HttpBody::Kind::Form, std::move(form)};
    request.connect_timeout = seconds;
    request.answer_timeout = seconds;
    auto response = send_checked(transport, request);
    if (!response) return std::unexpected(response.error());
    auto body = read_body(*response, k_form_answer_limit, seconds);
    if (!body) return std::unexpected(body.error());
    return FormAnswer{response->status, std::move(*body)};
}

Result<FormAnswer> post_form(std::string_view url, std::string form, std::chrono::seconds seconds) {
    return post_form(system_http_transport(), url, std::move(form), seconds);
}

}  // namespace orlato

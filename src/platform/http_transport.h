#pragma once
// One HTTP request through the system's HTTPS stack, as the client of
// core/net uses it: the client has already checked the address, built the
// header block, chosen the method and clamped the time-outs; the transport
// carries the request out and reports facts (the status, the bytes of the
// answer, or which step failed with which kind of failure). The words the
// user reads are made by the core from those facts.
//
// Windows: WinHTTP. Linux: libcurl. Each open() uses its own session and
// connection; nothing is pooled between requests, and the transport keeps
// no state, so any thread may call it and requests may run at once. One
// HttpAnswer belongs to one thread at a time; dropping it closes the request.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orlato {

// The steps of a request in the order the client takes them. A system whose
// stack does several steps in one call reports the step it was in.
enum class HttpStep {
    StartingConnection,
    ChoosingTls,
    SettingTimeouts,
    PreparingRequest,
    SettingRedirects,
    AskingForRevocation,
    Connecting,
    WaitingForAnswer,
    ReadingStatus,
    Receiving,
};

enum class HttpFailureKind {
    TimedOut,
    NameNotFound,
    CannotConnect,
    ConnectionLost,
    RedirectNotHttps,
    TooManyRedirects,
    HeadersTooLarge,
    CertificateRejected,
    Other,  // see HttpFailure::code
};

// Secure-channel problems seen while a request ran, as bits. Only a
// revocation check that could not be done (the revocation server did not
// answer) lets the client try once more without the check.
enum HttpSecureFlag : std::uint32_t {
    k_secure_revocation_unchecked = 1u << 0,
    k_secure_revoked = 1u << 1,
    k_secure_other = 1u << 2,  // an untrusted, expired or misnamed certificate, a broken channel
};

struct HttpFailure {
    HttpStep step = HttpStep::Connecting;
    HttpFailureKind kind = HttpFailureKind::Other;
    // The system's own error number, shown for HttpFailureKind::Other.
    std::int64_t code = 0;
    std::uint32_t secure_flags = 0;
};

struct HttpTransportRequest {
    std::string host;
    std::uint16_t port = 443;
    bool secure = true;
    std::string path;            // begins with "/", query included
    std::string method;          // "GET" or "POST"
    std::string user_agent;
    std::string header_block;    // "Name: value\r\n" lines
    std::string_view body;       // borrowed for the call to open()
    std::uint32_t connect_timeout_ms = 1;  // name resolution and connecting
    std::uint32_t answer_timeout_ms = 1;   // sending and every wait for answer bytes
    bool check_revocation = false;
};

// The answer's body, read as it arrives.
class HttpAnswer {
public:
    virtual ~HttpAnswer() = default;
    // Up to buffer.size() bytes; 0 at the end of the body.
    virtual std::expected<std::size_t, HttpFailure> read(std::span<char> buffer) = 0;
};

struct HttpOpened {
    std::uint32_t status = 0;
    std::unique_ptr<HttpAnswer> answer;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Sends the request and waits for the status line and headers. Redirects
    // are followed from HTTPS to HTTPS only; a request that is not secure
    // follows none.
    virtual std::expected<HttpOpened, HttpFailure> open(const HttpTransportRequest& request) = 0;
};

// Which stack the system has: the core names failures after it ("Windows
// error 12345", "curl error 7"), and only Windows judges certificates itself.
enum class HttpStack { WinHttp, Curl };
HttpStack http_stack();

// The system's transport, trusting the system's certificate authorities.
HttpTransport& system_http_transport();

}  // namespace orlato

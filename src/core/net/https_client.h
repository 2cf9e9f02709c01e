#pragma once
// The one client for ordinary HTTP requests: the Orlato Pro account and
// rewrite calls, the Google token and key checks, the update check, model
// look-ups and downloads, and the local text model's server. It insists on
// HTTPS except for this PC, bounds every request in time and every answer
// in size, and names every failure in words that can be shown to the user
// (callers put their own step in front).
//
// Requests block the calling thread, which must be a worker, never a
// user-interface thread. The client keeps no state: any number of requests
// may run at once, each on its own thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/http_transport.h"

namespace orlato {

struct HttpBody {
    enum class Kind { None, Form, Json };
    Kind kind = Kind::None;
    std::string bytes;  // a form already URL-encoded, or JSON text
};

struct HttpRequest {
    std::string url;
    HttpBody body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds connect_timeout{0};  // resolving the name and connecting
    std::chrono::milliseconds answer_timeout{0};   // sending and every wait for the answer
};

// A status above 65535 reads as 0. Dropping the response closes the request.
struct HttpResponse {
    std::uint16_t status = 0;
    std::unique_ptr<HttpAnswer> answer;
};

enum class RevocationCheck { Off, On };

// The size of the pieces the client reads an answer in.
inline constexpr std::size_t k_http_chunk = 8192;

// Sends the request once. Callers use send_checked.
Result<HttpResponse> send(HttpTransport& transport, const HttpRequest& request, RevocationCheck revocation);

// Sends with the revocation check and, when the only problem was that the
// certificate's revocation could not be checked (its server did not
// answer), once more without it. A revoked or otherwise bad certificate is
// never retried.
Result<HttpResponse> send_checked(HttpTransport& transport, const HttpRequest& request);
Result<HttpResponse> send_checked(const HttpRequest& request);

// Reads up to buffer.size() bytes of the answer; 0 at its end.
Result<std::size_t> read_chunk(HttpResponse& response, std::span<char> buffer);

// The whole body, failing with "the answer is too large" once it holds more
// than limit bytes and with "the answer took too long" once deadline has
// passed since the first read. The deadline is checked when bytes arrive:
// a server that sends nothing is bounded by the answer time-out.
Result<std::string> read_body(HttpResponse& response, std::size_t limit, std::chrono::milliseconds deadline);

struct FormAnswer {
    std::uint16_t status = 0;
    std::string body;
};

// POSTs an URL-encoded form to an HTTPS address with `seconds` for both
// time-outs and for reading the answer, which may hold at most 65536 bytes.
Result<FormAnswer> post_form(HttpTransport& transport, std::string_view url, std::string form,
                            std::chrono::seconds seconds);
Result<FormAnswer> post_form(std::string_view url, std::string form, std::chrono::seconds seconds);

// The words for a failure of the transport: "<step> failed: <reason>".
std::string http_failure_text(const HttpFailure& failure, HttpStack stack);
// The reason alone ("the connection was lost"), for callers that read the
// answer themselves and name the step in their own words.
std::string http_failure_reason(const HttpFailure& failure, HttpStack stack);

}  // namespace orlato

/*
 * Sends the hub's two requests and turns what can go wrong into messages for the user. Both go
 * through hub_request for their time limits and through send_checked, and a failed connection or
 * read ends in unreachable, which logs the reason and returns a general message. The listing is
 * read whole up to a limit and handed to parse_hub_listing, while of a model file only the
 * header's bytes are kept.
 */
#include "core/models/hub/hub_requests.h"

#include <array>
#include <chrono>

#include "base/log.h"
#include "core/net/https_client.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// 4 MiB (4 * 1024 * 1024), the most read_body may collect for one listing.
constexpr std::size_t k_largest_listing = 4'194'304;
constexpr std::chrono::seconds k_hub_timeout = 20s;

HttpRequest hub_request(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.connect_timeout = k_hub_timeout;
    request.answer_timeout = k_hub_timeout;
    return request;
}

// The sink may be empty, and calling an empty std::function throws, hence the test. The technical
// reason goes to the log alone.
std::unexpected<Error> unreachable(const HubAccess& hub, std::string_view reason) {
    if (hub.log) hub.log("reaching Hugging Face: " + std::string(reason));
    return fail("Hugging Face could not be reached. Check the connection and try again.", ErrorKind::Install);
}

}  // namespace

HubAccess program_hub_access() {
    return HubAccess{system_http_transport(), HubSite{}, [](std::string_view line) { log(line); }};
}

// The status is settled before the body is read, so an error page never reaches the JSON parser.
Result<HubListing> fetch_listing(const HubAccess& hub, const HubLink& link) {
    Result<HttpResponse> response = send_checked(hub.transport, hub_request(hub_listing_url(hub.site, link)));
    if (!response) return unreachable(hub, response.error().text);
    switch (response->status) {
        case 200:
            break;
        // The hub answers 401 rather than 404 for a repository it does not
        // show to strangers, so that its existence is not given away.
        case 401:
        case 404:
            return fail("Hugging Face has no public model " + link.repository + ".", ErrorKind::Install);
        case 403:
            return fail(link.repository + " needs a Hugging Face sign-in. Orlato can use public models only.",
                        ErrorKind::Install);
        default:
            return fail(
                "Hugging Face answered HTTP " + std::to_string(response->status) + ". Try again later.",
                ErrorKind::Install);
    }
    Result<std::string> body = read_body(*response, k_largest_listing, k_hub_timeout);
    if (!body) {
        // The match is on the error's exact text; if read_body words it differently, the log line
        // changes with it.
        const bool too_large = body.error().text == "the answer is too large";
        return unreachable(hub, too_large ? "the repository is too large to list" : body.error().text);
    }
    return parse_hub_listing(*body);
}

// Both ends of a byte range count, so the last byte asked for is the header's length less one. A
// server that honours the range answers 206, one that ignores it 200, and both will do.
Result<std::string> fetch_file_start(const HubAccess& hub, const std::string& url) {
    HttpRequest request = hub_request(url);
    request.headers.emplace_back("Range", "bytes=0-" + std::to_string(k_whisper_header_bytes - 1));
    Result<HttpResponse> response = send_checked(hub.transport, request);
    if (!response) return unreachable(hub, response.error().text);
    if (response->status != 200 && response->status != 206) {
        return fail("Hugging Face answered HTTP " + std::to_string(response->status) +
                        " for the file. Try again later.",
                    ErrorKind::Install);
    }
    // A server that ignores the range sends the whole model: stop reading
    // once the header is here and let the response close the request.
    std::array<char, k_whisper_header_bytes> buffer{};
    // One read may bring less than was asked for, so each goes on where the last one stopped. Zero
    // bytes mean the end of the file, and the string is then shorter than the header.
    std::size_t have = 0;
    while (have < buffer.size()) {
        Result<std::size_t> got = read_chunk(*response, std::span<char>(buffer).subspan(have));
        if (!got) return unreachable(hub, got.error().text);
        if (*got == 0) break;
        have += *got;
    }
    return std::string(buffer.data(), have);
}

}  // namespace orlato

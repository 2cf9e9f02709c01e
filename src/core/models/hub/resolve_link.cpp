/*
 * Turns what the user pasted into the model files it leads to, on this PC or on the hub.
 * resolve_link tries the text as a local path first; otherwise it parses it as a link, fetches the
 * listing and lets hub_candidates choose. read_candidate_header then serves both kinds of address,
 * told apart by the "file:" that local_candidate puts in front. Local and downloaded beginnings
 * both pass through judged, so they meet the same test and the same messages.
 */
#include "core/models/hub/resolve_link.h"

#include <array>
#include <chrono>
#include <span>
#include <system_error>

#include "base/log.h"
#include "base/path_text.h"
#include "core/net/https_client.h"
#include "platform/files.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// The cap on a listing held in memory, 4 * 1024 * 1024 bytes.
constexpr std::size_t k_largest_listing = 4'194'304;
constexpr std::chrono::seconds k_hub_timeout = 20s;

// Gives the listing and the file request the same limits, for connecting and for the answer.
HttpRequest hub_request(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.connect_timeout = k_hub_timeout;
    request.answer_timeout = k_hub_timeout;
    return request;
}

std::unexpected<Error> unreachable(const HubAccess& hub, std::string_view reason) {
    if (hub.log) hub.log("reaching Hugging Face: " + std::string(reason));
    return fail("Hugging Face could not be reached. Check the connection and try again.", ErrorKind::Install);
}

// Turns the reason for a rejection into the user's message, so that callers only have to pass the
// error on.
Result<WhisperHeader> judged(std::string_view first_bytes) {
    std::expected<WhisperHeader, HeaderRejection> header = check_header(first_bytes);
    if (!header) return fail(std::string(rejection_message(header.error())), ErrorKind::Install);
    return *header;
}

// The checks run from the plainest to the most costly: that the file exists, then its header, then
// the full path and size. A file that is no Whisper model is thus refused before an address is
// made for it.
Result<std::vector<Candidate>> local_candidate(const std::filesystem::path& given) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(given, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        return fail("There is no such file on this PC.", ErrorKind::Install);
    }
    Result<WhisperHeader> header = read_file_header(given);
    if (!header) return std::unexpected(header.error());
    // The full path as the system makes it (GetFullPathNameW on Windows, the
    // current folder in front on Linux), with "." and ".." taken out: the
    // address must still name the file when the program runs elsewhere.
    std::filesystem::path full = std::filesystem::absolute(given, error);
    if (error) return fail(path_to_utf8(given) + " cannot be read: " + error.message(), ErrorKind::Install);
    // Works on the text alone: "/models/old/../a.bin" becomes "/models/a.bin" without a look at
    // the disk, and symbolic links are not followed.
    full = full.lexically_normal();
    const std::uintmax_t bytes = std::filesystem::file_size(full, error);
    if (error) return fail(path_to_utf8(full) + " cannot be read: " + error.message(), ErrorKind::Install);
    Candidate candidate;
    candidate.file = path_to_utf8(full);
    // read_candidate_header looks for this prefix and cuts it off again, so the two must change
    // together.
    candidate.url = "file:" + candidate.file;
    // The header was read above, so the caller need not open the file a second time.
    candidate.header = *header;
    candidate.bytes = bytes;
    return std::vector<Candidate>{std::move(candidate)};
}

}  // namespace

HubAccess program_hub_access() {
    return HubAccess{system_http_transport(), HubSite{}, [](std::string_view line) { log(line); }};
}

// Statuses other than 200 return before the body is read. 401 and 404 share a message, because the
// hub's answer does not tell a hidden repository from a missing one.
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
        // Recognised by the exact wording of the error from read_body, which gives the log a
        // clearer reason; the user's message is the same either way.
        const bool too_large = body.error().text == "the answer is too large";
        return unreachable(hub, too_large ? "the repository is too large to list" : body.error().text);
    }
    return parse_hub_listing(*body);
}

// Asks for bytes 0 to the header's length less one, as the end of a range is included. The result
// may be shorter than a header, and read_candidate_header leaves that to judged.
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
    std::size_t have = 0;
    // subspan(have) is the part still empty, so a read can neither overwrite earlier bytes nor run
    // past the buffer.
    while (have < buffer.size()) {
        Result<std::size_t> got = read_chunk(*response, std::span<char>(buffer).subspan(have));
        if (!got) return unreachable(hub, got.error().text);
        if (*got == 0) break;
        have += *got;
    }
    return std::string(buffer.data(), have);
}

// The local counterpart of fetch_file_start: it fills the same size of buffer and also returns
// fewer bytes for a short file. Errors from opening and from reading get the same wording, with
// the path in front.
Result<std::string> read_file_start(const std::filesystem::path& path) {
    auto unreadable = [&path](const Error& error) {
        return fail(path_to_utf8(path) + " cannot be read: " + error.text, ErrorKind::Install);
    };
    // The reader is owned by this result and goes away with it on each way out.
    Result<std::unique_ptr<FileReader>> reader = open_file_reader(path);
    if (!reader) return unreadable(reader.error());
    // Only the header: the rest of a model is gigabytes.
    std::array<char, k_whisper_header_bytes> buffer{};
    std::size_t have = 0;
    while (have < buffer.size()) {
        Result<std::size_t> got = (*reader)->read(std::span<char>(buffer).subspan(have));
        if (!got) return unreadable(got.error());
        if (*got == 0) break;
        have += *got;
    }
    return std::string(buffer.data(), have);
}

Result<WhisperHeader> read_file_header(const std::filesystem::path& path) {
    Result<std::string> start = read_file_start(path);
    if (!start) return std::unexpected(start.error());
    return judged(*start);
}

// Failures of the single steps are returned unchanged, since they already are messages for the
// user. An empty text is not looked up as a path but goes to parse_hub_link, which refuses it.
Result<std::vector<Candidate>> resolve_link(std::string_view text, const HubAccess& hub) {
    const std::string_view given = unwrap_link_text(text);
    const std::filesystem::path path = path_from_utf8(given);
    std::error_code error;
    // An absolute path counts as local even if nothing is there, so a mistyped one gets "no such
    // file" and not the message about links. A relative one must exist, because "owner/name" could
    // be either; if it does exist, it wins over the repository. The error code keeps exists from
    // throwing, and a failed lookup counts as not found.
    if (!given.empty() && (path.is_absolute() || std::filesystem::exists(path, error)))
        return local_candidate(path);

    Result<HubLink> link = parse_hub_link(given, hub.site);
    if (!link) return std::unexpected(link.error());
    Result<HubListing> listing = fetch_listing(hub, *link);
    if (!listing) return std::unexpected(listing.error());
    // The link goes along with the listing because only it knows whether one file was named.
    return hub_candidates(*listing, *link, hub.site);
}

Result<std::vector<Candidate>> resolve_link(std::string_view text) {
    return resolve_link(text, program_hub_access());
}

// The 5 is the length of "file:". Any other address is requested over the network as it stands, so
// it should be one that hub_file_url made.
Result<WhisperHeader> read_candidate_header(const HubAccess& hub, std::string_view url) {
    if (url.starts_with("file:")) return read_file_header(path_from_utf8(url.substr(5)));
    Result<std::string> start = fetch_file_start(hub, std::string(url));
    if (!start) return std::unexpected(start.error());
    return judged(*start);
}

}  // namespace orlato

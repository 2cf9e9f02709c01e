#include "core/models/hub/resolve_link.h"

#include <array>
#include <span>
#include <system_error>

#include "base/path_text.h"
#include "platform/files.h"

namespace orlato {
namespace {

Result<WhisperHeader> judged(std::string_view first_bytes) {
    std::expected<WhisperHeader, HeaderRejection> header = check_header(first_bytes);
    if (!header) return fail(std::string(rejection_message(header.error())), ErrorKind::Install);
    return *header;
}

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
    full = full.lexically_normal();
    const std::uintmax_t bytes = std::filesystem::file_size(full, error);
    if (error) return fail(path_to_utf8(full) + " cannot be read: " + error.message(), ErrorKind::Install);
    Candidate candidate;
    candidate.file = path_to_utf8(full);
    candidate.url = "file:" + candidate.file;
    candidate.header = *header;
    candidate.bytes = bytes;
    return std::vector<Candidate>{std::move(candidate)};
}

}  // namespace

Result<std::string> read_file_start(const std::filesystem::path& path) {
    auto unreadable = [&path](const Error& error) {
        return fail(path_to_utf8(path) + " cannot be read: " + error.text, ErrorKind::Install);
    };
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

Result<std::vector<Candidate>> resolve_link(std::string_view text, const HubAccess& hub) {
    const std::string_view given = unwrap_link_text(text);
    const std::filesystem::path path = path_from_utf8(given);
    std::error_code error;
    if (!given.empty() && (path.is_absolute() || std::filesystem::exists(path, error)))
        return local_candidate(path);

    Result<HubLink> link = parse_hub_link(given, hub.site);
    if (!link) return std::unexpected(link.error());
    Result<HubListing> listing = fetch_listing(hub, *link);
    if (!listing) return std::unexpected(listing.error());
    return hub_candidates(*listing, *link, hub.site);
}

Result<std::vector<Candidate>> resolve_link(std::string_view text) {
    return resolve_link(text, program_hub_access());
}

Result<WhisperHeader> read_candidate_header(const HubAccess& hub, std::string_view url) {
    if (url.starts_with("file:")) return read_file_header(path_from_utf8(url.substr(5)));
    Result<std::string> start = fetch_file_start(hub, std::string(url));
    if (!start) return std::unexpected(start.error());
    return judged(*start);
}

}  // namespace orlato
